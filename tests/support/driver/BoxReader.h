// What a box on the screen shows, read from its windows in the same way
// whether this process or another one shows it: its kind (message box, file
// picker of either style, folder picker), caption and owner, a message box's
// text, icon and buttons, and a file picker's file-name and file-type fields.
#pragma once

#include <windows.h>

#include "BoxAnswers.h"

namespace testsupport {

// The box's record. *phFileNameEdit (when given) receives a file picker's
// file-name edit, the field a path is typed into; null for other boxes.
ShownDialog ReadBox(HWND hBox, HWND* phFileNameEdit = nullptr);

}  // namespace testsupport
