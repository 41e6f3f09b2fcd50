// What a box on the screen shows, read from its windows in the same way
// whether this process or another one shows it: its kind (message box, file
// picker of either style, folder picker), caption and owner, a message box's
// text, icon and buttons, a file picker's file-name and file-type fields, and
// another dialog's labels and edit.
#pragma once

#include <windows.h>

#include "BoxAnswers.h"

namespace testsupport {

// The box's record. *phFileNameEdit (when given) receives a file picker's
// file-name edit or another dialog's (first) edit, the field a path or a name
// is typed into; null for other boxes.
ShownDialog ReadBox(HWND hBox, HWND* phFileNameEdit = nullptr);

}  // namespace testsupport
