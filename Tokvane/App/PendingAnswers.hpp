#pragma once

#include <QDBusConnection>

namespace tokvane {

// Answers every call that reached the program on `bus` before it ends at
// once (a panel's host that clicked "Quit Tokvane" goes on to tell the menu
// closed, and is told we left without answering if that call is dropped),
// and sees the answers on their way.
//
// The answers to calls already handled wait in the connection's queue,
// which QtDBus writes out from a thread of its own; calls that arrived wait
// as posted events for the main thread, which no longer turns its loop. A
// connection's messages leave in order and the bus routes them in order, so
// once the bus answered a call made after them, our answers are on their way
// and every call the bus took for us before is in our queue. Those are
// handled (with the other work posted meanwhile) and the bus asked again,
// until a round finds nothing, for a few rounds at most: a host that keeps
// calling does not hold the end.
void answerPendingCalls(const QDBusConnection& bus);

}  // namespace tokvane
