#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs the test that is running now once more, alone, in a child process of
// this test program, and fails the test unless it ran there and passed. For
// what one process cannot change for itself: the user it runs as, the
// screen its platform gives it.
// wrapper: a command the program is started under (empty for none);
// environment: the child's whole environment.
void RunThisTestInChild(const QString& program, const QStringList& wrapper, const QProcessEnvironment& environment,
                        const QString& workingFolder);

// This test program, its current test as a filter.
QString ThisTestFilter();

// The offscreen platform with one screen of the given size runs the test:
// false in the child that has it (run the test body), true in the parent
// once the child ran it (return at once).
bool RerunOnOffscreenScreen(int width, int height);
