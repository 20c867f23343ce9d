#pragma once

#include <QString>

// Tells, in a box and on standard error, that another copy works in the
// folder; returns the exit status the program ends with once the box is
// answered.
int RefuseSecondCopy(const QString& refusal);
