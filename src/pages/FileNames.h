#pragma once
// Names the file dialogs suggest, made from what the user sees (a customer's name, its code,
// a date), safe on every file system the console's files travel to.

#include <QDate>
#include <QString>

// The text with the characters a file name cannot hold on Linux or Windows (/ \ : * ? " < > |
// and control characters) made "_", runs of blanks made one, blanks and dots trimmed at both
// ends; "customer" when nothing remains.
QString FileNameFromText(const QString& text);
// "name - code.tv2" for an exported customer.
QString ExportFileSuggestion(const QString& name, const QString& code);
// "name - yyyy-mm-dd.txt" for the event log of a customer read on a day.
QString EventLogFileSuggestion(const QString& name, const QDate& date);
