#include "BoxAnswers.h"

namespace testsupport {

void AnswerScript::Queue(const Answer& answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(answer);
}

std::vector<ShownDialog> AnswerScript::Shown() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown;
}

void AnswerScript::ClearShown()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.clear();
    m_unexpected = 0;
}

size_t AnswerScript::PendingAnswers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answers.size();
}

size_t AnswerScript::UnexpectedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unexpected;
}

Answer AnswerScript::NextAnswer(ShownKind kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_answers.empty()) {
        ++m_unexpected;
        return kind == ShownKind::MessageBox ? Answer::Press(IDOK) : Answer::CancelIt();
    }
    Answer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void AnswerScript::Record(const ShownDialog& shown)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.push_back(shown);
}

std::wstring Describe(const ShownDialog& shown)
{
    const wchar_t* kinds[] = {L"message box", L"file picker", L"folder picker", L"other box"};
    std::wstring s = kinds[static_cast<int>(shown.kind)];
    s += L" \"" + shown.caption + L"\"";
    if (!shown.text.empty()) s += L": \"" + shown.text + L"\"";
    if (shown.kind == ShownKind::MessageBox) s += L" icon=" + std::to_wstring(shown.icon);
    return s;
}

}  // namespace testsupport
