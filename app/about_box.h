#pragma once

#include "core/path_bytes.h"

#include <QIcon>
#include <QString>

class QMessageBox;
class QWidget;

// The program's icon, built into it: the installed one, shown also by a
// copy run from its build folder.
QIcon ProgramIcon();

// "Névjegy": the program's name and version, its licence and where its
// files are (the working folder and the folder the logs go into).
QString AboutText(const PathBytes& workingFolder);

// The box of that text; shown without a modal loop, polling goes on.
QMessageBox* MakeAboutBox(const PathBytes& workingFolder, QWidget* parent);
