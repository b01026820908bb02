#pragma once
// The configuration sheet: what a communicator configured from one image does, on a few A4
// pages in the chosen language, for the installer to hand over or file. Account, phonebook,
// events and actions, outputs, inputs with their wiring pictures, options and access codes,
// with a footer naming the customer, the date and the console's version on every page.
//
// Access codes are never printed in clear: the installer code is masked, the user code too
// unless the installer asked for it.

#include "ConfigImage.h"

#include <QDate>
#include <QString>

class QPagedPaintDevice;
class QTextDocument;
class TCatalogue;

struct TSheetOptions {
    bool IncludeUserCode = false;
    QDate Printed = QDate::currentDate();
};

// The sheet's body as a rich-text document laid out for device (its page size and resolution),
// the wiring pictures added as resources.
void BuildConfigSheet(QTextDocument& doc, const TCatalogue& texts, const TConfigImage& image,
                      const TSheetOptions& options, QPagedPaintDevice& device);

// Draws the sheet on device, page after page, each with its footer; the number of pages, or 0
// with the reason in error when the device could not be painted on.
int PaintConfigSheet(QPagedPaintDevice& device, const TCatalogue& texts, const TConfigImage& image,
                     const TSheetOptions& options, QString* error);

// The sheet as a PDF file (A4). False with the reason in error.
bool WriteConfigSheetPdf(const QString& file, const TCatalogue& texts, const TConfigImage& image,
                         const TSheetOptions& options, QString* error);

// The footer line of a page: customer, date, console version, page n of m.
QString SheetFooter(const TCatalogue& texts, const TConfigImage& image, const TSheetOptions& options, int page,
                    int pages);

