// Run-time class information: IsKindOf follows the chain of declared bases.
#include <gtest/gtest.h>

#include <Afx.h>

namespace {

class CDerivedButton : public CButton {
    DECLARE_DYNAMIC(CDerivedButton)
};

IMPLEMENT_DYNAMIC(CDerivedButton, CButton)

TEST(RuntimeClassTest, IsKindOfHoldsForTheClassAndEachOfItsBases)
{
    CDerivedButton derived;
    CButton button;
    CEdit edit;
    CStatic label;
    CDialog dialog(0);
    struct Case {
        const CObject* pObject;
        const char* pszClassName;
        const CRuntimeClass* pClass;
        bool bKindOf;
    };
    const Case kCases[] = {
        {&derived, "CDerivedButton", RUNTIME_CLASS(CDerivedButton), true},
        {&derived, "CDerivedButton", RUNTIME_CLASS(CButton), true},
        {&derived, "CDerivedButton", RUNTIME_CLASS(CWnd), true},
        {&derived, "CDerivedButton", RUNTIME_CLASS(CCmdTarget), true},
        {&derived, "CDerivedButton", RUNTIME_CLASS(CObject), true},
        {&derived, "CDerivedButton", RUNTIME_CLASS(CEdit), false},
        {&button, "CButton", RUNTIME_CLASS(CDerivedButton), false},
        {&button, "CButton", RUNTIME_CLASS(CWnd), true},
        {&edit, "CEdit", RUNTIME_CLASS(CButton), false},
        {&label, "CStatic", RUNTIME_CLASS(CWnd), true},
        {&dialog, "CDialog", RUNTIME_CLASS(CWnd), true},
        {&dialog, "CDialog", RUNTIME_CLASS(CStatic), false},
        {AfxGetApp(), "CWinApp", RUNTIME_CLASS(CCmdTarget), true},
        {AfxGetApp(), "CWinApp", RUNTIME_CLASS(CWnd), false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.pszClassName << " kind of " << c.pClass->m_lpszClassName);
        EXPECT_STREQ(c.pObject->GetRuntimeClass()->m_lpszClassName, c.pszClassName);
        EXPECT_EQ(c.pObject->IsKindOf(c.pClass) != FALSE, c.bKindOf);
    }
}

}  // namespace
