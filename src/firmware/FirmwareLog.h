#pragma once
// Logging category of the firmware upgrade (QT_LOGGING_RULES="talvo.firmware.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFirmware)
