// The search of the root's repositories that Start, Copy address and the
// warnings after a start need: it reads the disk (a root may hold thousands
// of folders, or be on a slow share), so it runs on a pool thread and its
// end comes back to the GUI thread.
#include "dialog/DepotwardenDlg.h"

#include "common/BackgroundCall.h"

void CDepotwardenDlg::SurveyRoot(const CString& strRoot, bool bWithAccess,
                                 std::function<void(const RootSurvey&)> done)
{
    auto work = [strRoot, bWithAccess] {
        RootSurvey survey;
        survey.strRoot = strRoot;
        survey.list = ListRepositories(strRoot);
        if (bWithAccess) survey.warnings = FindAccessWarnings(strRoot, survey.list);
        return survey;
    };
    if (!m_pSurveyWindow) m_pSurveyWindow.reset(new CEventWindow);
    ++m_nSurveys;
    const BOOL bQueued = RunInBackground<RootSurvey>(m_pSurveyWindow->Mailbox(), work,
                                                     [this, done](const RootSurvey& survey) {
                                                         --m_nSurveys;
                                                         done(survey);
                                                     });
    if (bQueued) return;
    --m_nSurveys;
    done(work());
}
