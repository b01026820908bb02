/*
 * Defines the store's log category, enabled from info messages up.
 */
#include "StoreLog.h"

Q_LOGGING_CATEGORY(lcStore, "talvo.store", QtInfoMsg)
