// Acting on real windows as a person would, from another thread or process:
// clicks, typing, pasting, reading texts and states.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

// A click on a button (BM_CLICK). Fails the test (and clicks nothing) when
// the control is hidden or disabled, as a person could not click it either.
void Click(HWND hButton);

// Replaces the edit's text by typing: select all, then one WM_CHAR per character.
void TypeText(HWND hEdit, const std::wstring& text);
// Appends by typing at the end.
void TypeMore(HWND hEdit, const std::wstring& text);
// Presses Backspace nCount times with the caret at the end.
void Backspace(HWND hEdit, int nCount = 1);
// Selects all and pastes the text from the clipboard.
void PasteText(HWND hEdit, const std::wstring& text);
// Presses a key in a window through the thread's queue (WM_KEYDOWN/WM_KEYUP).
void PressKey(HWND hWnd, UINT vk);

std::wstring WindowText(HWND hWnd);
std::wstring ClassName(HWND hWnd);
bool IsEnabled(HWND hWnd);
bool IsChecked(HWND hButton);

// Top-level windows of a process (visible or not), optionally of one class.
std::vector<HWND> TopLevelWindowsOf(DWORD dwProcessId, const wchar_t* pszClass = nullptr);

}  // namespace testsupport
