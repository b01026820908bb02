#pragma once
// Logging category of the customer store (QT_LOGGING_RULES="talvo.store.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStore)
