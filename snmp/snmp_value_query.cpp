/*
 * Runs one blocking query through the shared SnmpClient and returns its value as display text.
 * Both public methods reset the value colour, hold the client active for the length of the call
 * and let Fetch set the target, send and pick the value. Empty text means failure until OrNoValue
 * turns it into the placeholder at the very end.
 */
#include "snmp/snmp_value_query.h"

#include "snmp/decimal_text.h"
#include "snmp/snmp_client.h"

#include <QLocale>

namespace {

// Leaves the client inactive however the query ends, so a failed query does
// not keep its socket open until the next one.
class ActiveScope {
public:
    explicit ActiveScope(SnmpClient& client) : client_(client) { client_.SetActive(true); }
    ~ActiveScope() { client_.SetActive(false); }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;

private:
    SnmpClient& client_;
};

Text OrNoValue(Text text)
{
    return text.isEmpty() ? NoValue : text;
}

} // namespace

Text SnmpValueQuery::Fetch(const Text& host, const Text& community, const QByteArray& oid, int port)
{
    Text result;
    client_.SetHost(host);
    client_.SetCommunity(community);
    client_.SetPort(port);
    if (client_.SendAndWait(oid)) {
        // Each binding overwrites the one before, so the last one wins; no bindings leave the
        // result empty.
        for (const SnmpBinding& binding : client_.Reply().bindings)
            result = QByteArray(binding.value.data(), static_cast<qsizetype>(binding.value.size()));
    }
    return result;
}

Text SnmpValueQuery::QueryText(const Text& host, const Text& community, const QByteArray& oid, int port)
{
    state_.ValueFontColor = 0x000000;
    ActiveScope active(client_);
    return OrNoValue(Fetch(host, community, oid, port));
}

Text SnmpValueQuery::QueryTenths(const Text& host, const Text& community, const QByteArray& oid, int port)
{
    state_.ValueFontColor = 0x000000;
    ActiveScope active(client_);
    Text result = Fetch(host, community, oid, port);
    // Empty text skips the conversion, so that OrNoValue still recognises it.
    if (!result.isEmpty())
        result = TenthsToText(result, QLocale::system());
    return OrNoValue(result);
}
