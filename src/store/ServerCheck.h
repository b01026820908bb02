#pragma once
// Trying a server database before the console uses it: can it be reached, does it let the user
// in, does the database exist, may the user read and write (or create) the customer tables.

#include "DbServer.h"

#include <QString>

enum class TServerProblem { None, DriverMissing, Unreachable, Authentication, MissingDatabase, MissingRights, Other };

struct TServerCheck {
    TServerProblem Problem = TServerProblem::None;
    QString Detail;             // the server's or client's own words, or which right is missing
    bool TablesPresent = false; // every customer table stands in the database
};

// Connects with a short time limit and looks at the user's rights; never throws.
TServerCheck CheckServer(const TDbServer& server);
