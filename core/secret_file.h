#pragma once

#include "core/path_bytes.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A secret (a mail password, a webhook's address, a TLS key) is never in a
// settings file or on a command line: the settings name where it is kept.
// A bare name (no slash) is first looked for among the service's systemd
// credentials ($CREDENTIALS_DIRECTORY, filled by the unit's
// LoadCredential=), which the dynamic user of the unit can read however the
// file on disk is owned; otherwise a name is a file, relative to the
// working folder unless absolute.
struct SecretReading {
    std::optional<QByteArray> value;   // without the line break(s) an editor leaves at the end
    QString where;                     // the file read or tried, for messages (never the secret)
    QString cause;                     // why it could not be read
    QString remedy;                    // what to do about it
};

// The path a secret of this name is read from.
PathBytes SecretPath(const QString& name, const PathBytes& folder);
// Whether the name stands for a systemd credential that is there.
bool IsCredentialName(const QString& name);
SecretReading ReadSecret(const QString& name, const PathBytes& folder);
