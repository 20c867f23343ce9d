#pragma once

// For the threads that do work on a client's behalf (TLS handshakes,
// password hashes): lowers the calling thread's scheduling priority, so
// that on a busy machine the thread that polls and serves gets the
// processor first. A flood can slow these threads, never the polls.
void LowerThreadPriority();

// Hands memory freed after a burst of work back to the system, so a flood
// that has passed leaves the process's resident size where it was.
void ReleaseFreeMemory();
