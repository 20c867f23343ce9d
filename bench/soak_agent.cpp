// The thermometers of the soak benchmark: 20 new-generation six-sensor
// devices answering on one 127.0.0.1 port, and the working folder that points
// the real program at them.
//
//   soak_agent FOLDER [PERIOD]     (default period 1 s)
//
// Writes ip.ini, caption.ini, config.ini and Adatok/ into FOLDER, prints the
// agent's port on standard output, then answers until its standard input
// closes or it gets SIGTERM; last it prints how many requests it answered.
#include "bench/bench_agent.h"

#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr int Devices = 20;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: soak_agent FOLDER [PERIOD]\n");
        return 2;
    }
    const int period = argc == 3 ? std::atoi(argv[2]) : 1;

    AnswerTable table;
    const QList<QByteArray> communities = AddSoakDevices(table, Devices);
    BenchAgent agent(std::move(table));
    if (!WriteWorkingFolder(QString::fromLocal8Bit(argv[1]), communities, agent.port(), period)) {
        std::fprintf(stderr, "cannot prepare the working folder %s\n", argv[1]);
        return 1;
    }
    std::printf("%u\n", unsigned(agent.port()));
    std::fflush(stdout);

    StopOnTerminationSignals();
    // The caller's end of standard input closing ends the agent too, so it
    // never outlives a script that was killed.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (!StopRequested()) {
        const int ready = ::poll(&input, 1, 1000);
        if (ready > 0) {
            char byte;
            if (::read(STDIN_FILENO, &byte, 1) <= 0)
                break;
        }
    }
    std::printf("answered %ld, ignored %ld\n", agent.answered(), agent.ignored());
    return 0;
}
