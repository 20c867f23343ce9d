#pragma once

#include "core/path_bytes.h"

#include <QString>

// One copy of the program per working folder: two would append their
// records to the same day's file between each other's.
//
// The folder is held by a lock on ".dravon5-checker.lock" in it, taken with
// flock: the kernel lets it go when the holder ends in any way, a kill
// included, so a copy that did not end cleanly leaves nothing to clear up.
// The holder writes its process id into the file for the message of the
// copy it turns away. The file is never removed: a copy could otherwise
// lock a file that is no longer the folder's. Only a regular file of one
// name, opened without following a link, is taken for the lock: a link
// would let each copy lock a different file (or create one elsewhere), and
// a folder or a pipe cannot be locked the same way by every copy.
class FolderLock {
public:
    enum class State {
        Held,          // this copy holds the folder
        Taken,         // another copy holds it
        Unavailable,   // no lock file can be made (a read-only folder); the
                       // program goes on without one, as it always could
        Blocked,       // something else lies where the lock file belongs (a
                       // folder, a link, a pipe): a copy that ran without
                       // the lock could run beside another, so none runs
    };

    explicit FolderLock(const PathBytes& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State state() const { return state_; }
    // False when another copy holds the folder or its lock cannot be taken
    // for what lies in its place.
    bool mayRun() const { return state_ == State::Held || state_ == State::Unavailable; }
    // The process id of the copy that holds the folder; 0 when it cannot be
    // told.
    qint64 holder() const { return holder_; }
    // Why this copy does not start: names the folder and the other copy, or
    // the object in the lock file's place and what to do with it.
    QString refusal() const;

    static constexpr const char* FileName = ".dravon5-checker.lock";

private:
    PathBytes folder_;
    int fd_ = -1;
    State state_ = State::Unavailable;
    qint64 holder_ = 0;
    QString blockedBy_;   // what lies in the lock file's place, when Blocked
};
