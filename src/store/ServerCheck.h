#pragma once
// Trying a server database before the console uses it: can it be reached, does it let the user
// in, does the database exist, may the user read and write (or create) the customer tables.

#include "DbServer.h"

#include <QString>

class TCatalogue;

enum class TServerProblem { None, DriverMissing, Unreachable, Authentication, MissingDatabase, MissingRights, Other };

struct TServerCheck {
    TServerProblem Problem = TServerProblem::None;
    QString Detail;             // the server's or client's own words, or which right is missing
    bool TablesPresent = false; // every customer table stands in the database
    bool Encrypted = false;     // the connection is encrypted (TLS)
    bool Remote = false;        // the server is on another computer (not this one's name or socket)
    // The server has no pg_trgm to install: customer searches read every customer.
    bool NoTrigramSearch = false;
    // A server on another computer reached without TLS: what travels can be read on the way.
    bool RemoteUnencrypted() const { return Problem == TServerProblem::None && Remote && !Encrypted; }
};

// True when host names another computer (not empty, a socket folder, localhost or a loopback
// address).
bool IsRemoteHost(const QString& host);

// Connects with a short time limit and looks at the user's rights and whether the connection is
// encrypted; never throws. Detail reads in the catalogue's language when texts is given (the
// server's own words as they come).
TServerCheck CheckServer(const TDbServer& server, const TCatalogue* texts = nullptr);
