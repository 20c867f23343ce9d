#pragma once

#include "alarm/alarm_change.h"
#include "alarm/silences.h"
#include "http/http_answer.h"
#include "http/http_request.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// What the page and the API may see and do of the alarms: handed to the
// endpoint by whoever owns them (the monitor).
struct AlarmActions {
    std::function<std::vector<AlarmChange>()> problems;
    std::function<std::vector<Silence>()> silences;
    // A silence's device by its line in ip.ini (from 1); 0 for none.
    std::function<int(const Silence&)> lineOf;
    std::function<bool(const AlarmChange&)> silenced;
    // Nothing when no open alarm has the id.
    std::function<std::optional<std::vector<AlarmChange>>(const QString& id, const QString& who,
                                                          const QString& comment)>
        acknowledge;
    // The error (an unknown device) or nothing.
    std::function<std::optional<QString>(const QString& device, qint64 seconds, const QString& who,
                                         const QString& reason)>
        silence;
    std::function<std::optional<QString>(const QString& device, const QString& who)> endSilence;
};

// Who may act from the page: a user who gave a password, or, where there
// are no passwords, anyone who reaches a server listening on loopback only,
// who then names themself; nobody else.
struct ActingRights {
    bool allowed = false;
    bool askName = false;
};
ActingRights RightsOf(bool passwords, bool loopbackOnly);

// The routes /api/v1/alarms (GET: the open alarms with their ids and the
// silences), /api/v1/alarms/{id}/ack (POST), /api/v1/silences (GET, POST)
// and /api/v1/silences/{device} (DELETE). A command comes as JSON only
// (Content-Type: application/json), so a form on another site, which a
// browser would send with the user's saved password, cannot make one; and
// a browser's request from another origin is refused.
// user: the name that passed the password check (empty without passwords).
// Nothing when the path is not one of these.
std::optional<HttpAnswer> AnswerAlarmApi(const HttpRequestHead& request, const QString& user, ActingRights rights,
                                         const AlarmActions& actions);

// The open alarms and the silences as the API tells them.
QByteArray AlarmsJson(const AlarmActions& actions, ActingRights rights);
QByteArray SilencesListJson(const AlarmActions& actions);
