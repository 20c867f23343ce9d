#pragma once

#include <QString>

#include <gtest/gtest.h>

// Permissions do not stop the superuser, and CI runs the suite as root. A
// test whose cases rest on permissions therefore runs itself again, as root,
// in a child process dropped to the unprivileged user 65534 with setpriv;
// the child's failures become the parent's.
struct UnprivilegedRun {
    // This process is unprivileged: run the permission cases here.
    bool runsHere = false;
    // Set when the child could not be started as that user at all (no
    // setpriv, or no right to change the user): the test reports a skip.
    QString impossible;
};

// Call once at the top of the test body. As root, it runs the current test
// in the child and checks that it ran and passed there.
UnprivilegedRun RerunAsUnprivilegedUser();

// For a test whose every case rests on permissions.
#define DRAVON_RUN_AS_UNPRIVILEGED_USER()                                                                   \
    do {                                                                                                    \
        const UnprivilegedRun dravonAsUser = RerunAsUnprivilegedUser();                                     \
        if (!dravonAsUser.impossible.isEmpty())                                                             \
            GTEST_SKIP() << dravonAsUser.impossible.toStdString();                                          \
        if (!dravonAsUser.runsHere)                                                                         \
            return;                                                                                         \
    } while (0)
