/*
 * Produces a printable configuration sheet of a panel image. TSheetWriter walks the image in paper
 * order (title, account, phonebook, events, outputs, inputs with their wiring pictures, options
 * with codes and voice messages) and appends everything to one HTML string. BuildConfigSheet sets
 * the font and style sheet, then renders each wiring SVG into an image resource that the HTML
 * refers to through a "wiring:" URL. PaintConfigSheet paginates the document onto a paged device
 * and adds a footer line to every page. WriteConfigSheetPdf runs all of this into an in-memory PDF
 * and writes the file only when at least one page was drawn. Every catalogue text has an English
 * fallback for when it is empty.
 */
#include "ConfigSheet.h"
#include "Version.h"

#include "Catalogue.h"
#include "Helpers.h"
#include "FieldTable.h"
#include "ImageFields.h"
#include "MessageLayout.h"
#include "RegularFile.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QUrl>

namespace {
// The wiring pictures: which description they carry, the polarity they stand for and the
// jumper position they belong to (the first four: upper).
struct TSheetWiring {
    const char* Name;
    int Description;
    bool High;
};
// On the sheet the wirings are numbered by index plus one, so the low-polarity ones are 1, 3 and 5
// and the high ones are 2, 4 and 6.
constexpr TSheetWiring kWirings[] = {
    {"DaA", 182, false}, {"DaN", 183, true},     {"DaNC", 183, false},
    {"DaNO", 182, true}, {"DaOCNC", 185, false}, {"DaOCNO", 184, true},
};
// Wirings with index 0..3 are labelled "jumper up", and indexes 4 and 5 are labelled "jumper
// down".
constexpr int kFirstLowerWiring = 4;
// The pictures are 42 mm wide on paper: the document counts image sizes in pixels of 96 per
// inch, while each picture is drawn from its SVG at 300 per inch.
constexpr int kPictureWidth96 = 159, kPictureWidth300 = 496;
// The catalogue text naming the locale whose date format the sheet uses ("it_IT").
constexpr int kLocaleText = 901;
// An empty or blank catalogue text falls back to the default locale.
QLocale SheetLocale(const TCatalogue& texts) {
    const QString name = texts.LangText(kLocaleText).trimmed();
    return name.isEmpty() ? QLocale() : QLocale(name);
}
constexpr int kEvents = 15, kShownEntries = 8, kOutputs = 2;

class TSheetWriter {
public:
    TSheetWriter(const TCatalogue& texts, const TConfigImage& image, const TSheetOptions& options)
        : texts_(texts), image_(image), options_(options) {}

    // This restarts html_, so each call builds the whole sheet afresh, with the sections in the
    // order they appear on paper.
    QString Html() {
        html_ = QStringLiteral("<html><body>");
        Title();
        Account();
        Phonebook();
        Events();
        Outputs();
        Inputs();
        Options();
        html_ += QStringLiteral("</body></html>");
        return html_;
    }

private:
    const TCatalogue& texts_;
    const TConfigImage& image_;
    const TSheetOptions& options_;
    QString html_;

    // Trimming first means a text made only of spaces also counts as missing and gets the
    // fallback; the default fallback is empty.
    QString T(int number, const char* fallback = "") const {
        const QString t = texts_.LangText(number).trimmed();
        return t.isEmpty() ? QString::fromUtf8(fallback) : t;
    }
    // Every caption and value passes through here before it enters the markup, so characters such
    // as "<" or "&" in a name cannot break the tables.
    static QString E(const QString& s) { return s.toHtmlEscaped(); }
    QString YesNo(bool b) const { return b ? T(6, "Yes") : T(7, "No"); }
    QString Polarity(bool high) const { return high ? T(kInputHighText, "High (H)") : T(kInputLowText, "Low (L)"); }

    void Heading(const QString& text) { html_ += "<h2>" + E(text) + "</h2>"; }
    // A part of a section (the wiring pictures, the codes, the voice messages).
    void Subheading(const QString& text) { html_ += "<h3>" + E(text) + "</h3>"; }
    // Header cells are shaded and left-aligned, and the collapsed one-pixel border keeps the
    // tables compact when printed.
    void TableStart(const QStringList& headers) {
        html_ += QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                                "style=\"border-collapse: collapse; border-color: #888888;\"><tr>");
        for (const QString& h : headers)
            html_ += "<th bgcolor=\"#e4e4e4\" align=\"left\">" + E(h) + "</th>";
        html_ += QStringLiteral("</tr>");
    }
    // Each cell is escaped; the number of cells is up to the caller, and it matches the headers in
    // every table of this file.
    void Row(const QStringList& cells) {
        html_ += QStringLiteral("<tr>");
        for (const QString& c : cells)
            html_ += "<td>" + E(c) + "</td>";
        html_ += QStringLiteral("</tr>");
    }
    // A table is followed by a line of its own, so that the next heading keeps its room above
    // (a block right after a table loses its top margin).
    void TableEnd() { html_ += QStringLiteral("</table><p class=\"gap\">&nbsp;</p>"); }
    // Captions and values two pairs to a row, for a long list of short values (the options),
    // so that it takes half the height in any language.
    void PairsInTwoColumns(const QList<QPair<QString, QString>>& pairs) {
        html_ += QStringLiteral("<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"2\">");
        // Pairs fill the left column top to bottom, then the right one. For example, the 13 option
        // pairs make 7 rows: row 0 holds pairs 0 and 7, and row 6 holds pair 6 next to two empty
        // cells, since 6 + 7 is out of range.
        const qsizetype rows = (pairs.size() + 1) / 2;
        for (qsizetype r = 0; r < rows; ++r) {
            html_ += QStringLiteral("<tr>");
            for (qsizetype i : {r, r + rows}) {
                if (i < pairs.size())
                    html_ += "<td width=\"38%\" valign=\"top\"><b>" + E(pairs[i].first) +
                             "</b></td><td width=\"12%\" valign=\"top\">" + E(pairs[i].second) + "</td>";
                else
                    html_ += QStringLiteral("<td></td><td></td>");
            }
            html_ += QStringLiteral("</tr>");
        }
        TableEnd();
    }
    // A two-column table of captions and values.
    void Pairs(const QList<QPair<QString, QString>>& pairs) {
        html_ += QStringLiteral("<table border=\"0\" cellspacing=\"0\" cellpadding=\"2\">");
        for (const auto& [caption, value] : pairs)
            html_ += "<tr><td><b>" + E(caption) + "</b>&nbsp;&nbsp;</td><td>" + E(value) + "</td></tr>";
        TableEnd();
    }

    void Title() {
        html_ += "<h1>" + E(T(880, "Configuration sheet")) + "</h1>";
        html_ += "<p><b>" + E(image_.Nome()) + "</b> - [" + E(image_.Codice()) + "]</p>";
    }

    void Account() {
        Heading(T(881, "Account"));
        // The date is stored as a day count; if it does not convert to a valid date, the cell
        // stays empty rather than printing a wrong date.
        const QDate last = DaysToDate(image_.LastChange());
        Pairs({{T(860, "Code"), image_.Codice()},
               {T(861, "Name"), image_.Nome()},
               {T(862, "Address"), image_.Indirizzo()},
               {T(863, "Town"), image_.Comune()},
               {T(864, "Telephone"), image_.Telefono()},
               {T(865, "Installation description"), image_.DescrImpianto()},
               {T(882, "Last change"), last.isValid() ? SheetLocale(texts_).toString(last, QLocale::ShortFormat) : QString()},
               {T(866, "Note"), image_.Note()}});
    }

    // Every type other than none and voice, including unknown values, prints as monitoring centre.
    QString TypeText(uint8_t type) const {
        if (type == Image::TypeNone)
            return T(34, "None");
        if (type == Image::TypeVoice)
            return T(35, "Voice messages");
        return T(36, "Monitoring centre");
    }

    void Phonebook() {
        Heading(T(24, "Phonebook"));
        TableStart({T(31, "No."), T(32, "Description"), T(29, "Number"), T(37, "Type"), T(38, "Protocol"),
                    T(39, "Customer code")});
        for (int n = 1; n <= kShownEntries; ++n) {
            const uint8_t type = image_.EntryType(n);
            // Only monitoring types print a protocol and a customer code. The code keeps its
            // non-zero bytes as Latin-1 characters and is trimmed, so an unset code prints empty.
            const bool monitoring = type >= Image::TypeContactId && type <= Image::TypeSia;
            QString code;
            if (monitoring)
                for (char c : image_.EntryCustomerCode(n))
                    if (c != 0)
                        code += QLatin1Char(c);
            Row({QString::number(n), image_.EntryDescription(n), image_.EntryNumber(n), TypeText(type),
                 monitoring ? ProtocolName(type) : QString(), code.trimmed()});
        }
        TableEnd();
    }

    void Events() {
        Heading(T(26, "Events / Actions"));
        TableStart({T(32, "Description"), T(74, "Phone numbers"), T(28, "Voice messages"), T(75, "C-ID"),
                    T(76, "SIA")});
        for (int k = 1; k <= kEvents; ++k) {
            QStringList numbers, messages;
            // Bit j of the mask stands for entry j + 1, and only the first 8 bits are read; for
            // example, a mask of 0b101 prints "1, 3".
            const uint32_t calls = image_.EventNumbers(k);
            for (int j = 0; j < kShownEntries; ++j)
                if (TestBit(calls, j))
                    numbers << QString::number(j + 1);
            // An event has three message slots, and only values in 1..MessageCount are listed;
            // when none is valid, the cell prints "-".
            for (int m = 1; m <= 3; ++m)
                if (const uint8_t v = image_.EventMessage(k, m); v >= 1 && v <= Image::MessageCount)
                    messages << QString::number(v);
            Row({T(EventNameText(k)), numbers.isEmpty() ? QStringLiteral("-") : numbers.join(", "),
                 messages.isEmpty() ? QStringLiteral("-") : messages.join(", "), image_.EventContactId(k),
                 QString::fromLatin1(image_.EventSia(k))});
        }
        TableEnd();
    }

    void Outputs() {
        Heading(T(25, "Outputs"));
        TableStart({T(47, "Out"), T(48, "Polarity"), T(883, "Follows"), T(56, "Monostable")});
        for (int o = 1; o <= kOutputs; ++o) {
            const uint8_t function = image_.OutputFunction(o);
            const uint8_t onTime = image_.OutputOnTime(o);
            QStringList follows;
            // Each follow flag whose bit is set in the output's function byte adds its caption.
            for (const TFlagBit& f : OutputFollowFlags())
                if (OutputFollows(function, f.Bit))
                    follows << T(f.Caption);
            Row({"O" + QString::number(o),
                 OutputNormallyOpen(function) ? T(kNormallyOpenText, "Normally open")
                                              : T(kNormallyClosedText, "Normally closed"),
                 follows.isEmpty() ? QStringLiteral("-") : follows.join(", "),
                 onTime == 0 ? T(889, "Bistable") : T(890, "Monostable, %1 sec.").arg(onTime)});
        }
        TableEnd();
    }

    void Inputs() {
        // The inputs and their pictures start a page of their own.
        html_ += "<h2 style=\"page-break-before: always;\">" + E(T(164, "Inputs")) + "</h2>";
        // Polarity and alarm block of every input are read as bits from this single byte.
        const uint8_t inputs = image_.bytes[Image::InputsOffset];
        TableStart({T(31, "No."), T(116, "Terminal"), T(117, "Polarity"), T(118, "Alarm block"),
                    T(884, "Wirings with this polarity")});
        for (int i = 1; i <= kInputCount; ++i) {
            const bool high = InputHigh(inputs, i);
            QStringList wirings;
            // For each input, this lists the wiring numbers of matching polarity: a low input
            // lists 1, 3, 5, and a high one lists 2, 4, 6.
            for (int w = 0; w < int(std::size(kWirings)); ++w)
                if (kWirings[w].High == high)
                    wirings << QString::number(w + 1);
            Row({QString::number(i), "L" + QString::number(i), Polarity(high), YesNo(InputBlocked(inputs, i)),
                 wirings.join(", ")});
        }
        TableEnd();
        // The wiring pictures, as the wizard shows them, three to a row.
        Subheading(T(885, "Wiring"));
        html_ += QStringLiteral("<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"4\"><tr>");
        for (int w = 0; w < int(std::size(kWirings)); ++w) {
            // A row break before the fourth picture puts the six pictures in two rows of three.
            if (w == 3)
                html_ += QStringLiteral("</tr><tr>");
            // The source names the resource added in BuildConfigSheet; the width is in the
            // document's 96-per-inch pixels, so the picture prints at the same size whatever the
            // device's resolution.
            html_ += QStringLiteral("<td width=\"33%\" valign=\"top\" align=\"center\"><img src=\"wiring:%1\" "
                                    "width=\"%2\"><br>")
                         .arg(QLatin1String(kWirings[w].Name))
                         .arg(kPictureWidth96);
            html_ += E(QStringLiteral("%1. %2").arg(w + 1).arg(T(kWirings[w].Description))) + "<br>";
            html_ += E(T(117, "Polarity") + ": " + Polarity(kWirings[w].High) +
                       " - " + (w < kFirstLowerWiring ? T(893, "jumper up") : T(894, "jumper down")));
            html_ += QStringLiteral("</td>");
        }
        html_ += QStringLiteral("</tr>");
        TableEnd();
    }

    void Options() {
        Heading(T(27, "Options"));
        const uint16_t word = image_.OptionsWord();
        const uint8_t delay = image_.MessageDelay();
        const uint8_t layout = image_.MessageLayout();
        using namespace Image;
        // A non-zero delay takes precedence; otherwise the voice-on-line option decides. For
        // example, a delay of 10 prints as "Delay 10 sec.", and with a delay of 0 and the option
        // clear it prints "Dialling".
        QString start = delay != 0 ? T(107, "Delay") + " " + QString::number(delay) + " " + T(44, "sec.")
                        : OptionSet(word, OptVoiceOnLine) ? T(OptionFlag(OptVoiceOnLine).Caption, "Voice on line")
                                                          : T(98, "Dialling");
        // A box of the options page: its caption, and whether the page shows it ticked.
        auto box = [&](OptionBit bit) { return qMakePair(T(OptionFlag(bit).Caption), YesNo(OptionTicked(word, bit))); };
        PairsInTwoColumns({box(OptDialToneCheck),
               box(OptPulseDialling),
               {T(105, "Play messages after"), start},
               {T(101, "Repetitions"), QString::number(image_.MessageRepetitions())},
               {T(102, "Message layout"),
                Image::IsMessageLayout(layout) ? T(103, "Type") + " " + QString::number(layout + 1) : QStringLiteral("?")},
               {T(109, "Rings"), QString::number(image_.Rings())},
               {T(165, "Call attempts"), QString::number(image_.CallAttempts())},
               box(OptHandsFree),
               box(OptAnsweringMachineSkip),
               box(OptToneOnPstnFailure),
               box(OptCallConfirmation),
               box(OptCallAllCentre),
               box(OptCallAllVoice)});

        // Access codes: never in clear, the user code only when asked for.
        Subheading(T(161, "Codes"));
        // The installer code is always masked, and the user code is printed only when the options
        // ask for it.
        Pairs({{T(162, "Installer"), Masked()},
               {T(163, "User"), options_.IncludeUserCode ? image_.UserCode() : Masked()}});

        Subheading(T(28, "Voice messages"));
        TableStart({T(31, "No."), T(32, "Description"), T(104, "Length (sec.)")});
        // The number of rows and each length come from the stored layout, so the table lists only
        // the messages that layout offers.
        for (int n = 1; n <= Image::LayoutMessages(layout); ++n)
            Row({QString::number(n), image_.MessageDescription(n), QString::number(Image::LayoutSeconds(layout, n))});
        TableEnd();
    }

    // The same mark for every code, longer than any code can be: neither its digits nor its
    // length nor whether it is set can be read from the sheet.
    QString Masked() const { return QStringLiteral("********  (") + T(895, "not printed") + ")"; }
};

// Device pixels per typographic point.
qreal PixelsPerPoint(const QPagedPaintDevice& device) { return device.logicalDpiY() / 72.0; }
} // namespace


// The catalogue format takes name, code, print date, version, page and page count as %1..%6. The
// four-argument arg fills %1..%4 in one pass, so a "%" inside a name is not substituted again; the
// next two calls then fill %5 and %6.
QString SheetFooter(const TCatalogue& texts, const TConfigImage& image, const TSheetOptions& options, int page,
                    int pages) {
    QString format = texts.LangText(896).trimmed();
    if (format.isEmpty())
        format = QStringLiteral("%1 - [%2] - printed %3 - Talvo 2 Console %4 - page %5 of %6");
    return format.arg(image.Nome(), image.Codice(), SheetLocale(texts).toString(options.Printed, QLocale::ShortFormat),
                      ConsoleVersion())
        .arg(page)
        .arg(pages);
}

void BuildConfigSheet(QTextDocument& doc, const TCatalogue& texts, const TConfigImage& image,
                      const TSheetOptions& options, QPagedPaintDevice& device) {
    // Laying the document out for the target device makes its font metrics and page breaks match
    // what is later drawn there.
    doc.documentLayout()->setPaintDevice(&device);
    QFont font = doc.defaultFont();
    font.setPointSizeF(9.5);
    // No ligatures ("fi" as one glyph), so that the PDF's text can be searched and copied.
    font.setStyleStrategy(QFont::PreferNoShaping);
    doc.setDefaultFont(font);
    // Room above every section and part of one, also where it follows a table.
    doc.setDefaultStyleSheet(
        QStringLiteral("h1 { font-size: 16pt; } "
                       "h2 { font-size: 12pt; margin-top: 18px; margin-bottom: 5px; } "
                       "h3 { font-size: 10.5pt; margin-top: 12px; margin-bottom: 4px; } "
                       "p.gap { font-size: 3pt; margin-top: 0px; margin-bottom: 0px; }"));
    // The picture is 496 px wide at 300 per inch, which is 42 mm. Its height keeps the SVG's
    // aspect ratio, so a 4:3 picture is 372 px high.
    const qreal width = kPictureWidth300;
    for (const TSheetWiring& w : kWirings) {
        QSvgRenderer svg(QStringLiteral(":/report/pictures/%1.svg").arg(QLatin1String(w.Name)));
        // An SVG without a usable default size is drawn as 4:3, which also avoids dividing by a
        // zero width.
        const QSizeF size = svg.defaultSize().isEmpty() ? QSizeF(4, 3) : QSizeF(svg.defaultSize());
        QImage picture(QSize(int(width), int(width * size.height() / size.width())), QImage::Format_ARGB32);
        // The image memory starts undefined, so a white fill gives the transparent parts of the
        // drawing a clean paper background.
        picture.fill(Qt::white);
        QPainter p(&picture);
        svg.render(&p);
        p.end();
        doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("wiring:%1").arg(QLatin1String(w.Name))),
                        picture);
    }
    // The HTML is set last because the default style sheet only applies to HTML set after it.
    doc.setHtml(TSheetWriter(texts, image, options).Html());
}

int PaintConfigSheet(QPagedPaintDevice& device, const TCatalogue& texts, const TConfigImage& image,
                     const TSheetOptions& options, QString* error) {
    // If drawing cannot start, this returns 0 pages, and the caller treats that as failure.
    QPainter painter;
    if (!painter.begin(&device)) {
        if (error)
            *error = QStringLiteral("the page could not be drawn on");
        return 0;
    }
    QTextDocument doc;
    BuildConfigSheet(doc, texts, image, options, device);
    // This is the printable area inside the page margins, in device pixels.
    const QRectF area = device.pageLayout().paintRectPixels(device.logicalDpiY());
    QFont footerFont = doc.defaultFont();
    footerFont.setPointSizeF(8);
    // The footer takes three lines of 8 points; at 300 per inch that is 3 × 8 × 300 / 72 = 100 px.
    const qreal footerHeight = 3 * 8 * PixelsPerPoint(device);
    const QSizeF body(area.width(), area.height() - footerHeight);
    // The body is the page minus the footer, and it sets where the document breaks, which
    // determines the page count.
    doc.setPageSize(body);
    const int pages = doc.pageCount();
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            device.newPage();
        painter.save();
        // Each page's slice of the continuous document is shifted up to the top of the sheet and
        // clipped to it. For example, page index 1 draws y from body.height() to twice that, shown
        // at y 0.
        painter.translate(0, -page * body.height());
        doc.drawContents(&painter, QRectF(QPointF(0, page * body.height()), body));
        painter.restore();
        // Binding the font to the device gives it the device's resolution, so 8 points print as 8
        // points.
        painter.setFont(QFont(footerFont, &device));
        painter.setPen(QColor(0x55, 0x55, 0x55));
        const QRectF footer(0, body.height(), body.width(), footerHeight);
        // The rule sits a quarter of the way into the footer, and the text starts a third of the
        // way in, below it.
        painter.drawLine(footer.topLeft() + QPointF(0, footerHeight / 4), footer.topRight() + QPointF(0, footerHeight / 4));
        painter.drawText(footer.adjusted(0, footerHeight / 3, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                         SheetFooter(texts, image, options, page + 1, pages));
    }
    painter.end();
    return pages;
}

bool WriteConfigSheetPdf(const QString& file, const TCatalogue& texts, const TConfigImage& image,
                         const TSheetOptions& options, QString* error) {
    // Drawn in memory and written as any other output of the programs: a regular file of the
    // user alone (the sheet may hold the user code), complete or not at all.
    QBuffer buffer;
    // Nothing touches the disk until the whole sheet has been drawn.
    buffer.open(QIODevice::WriteOnly);
    QString why;
    int pages = 0;
    {
        // Scoping the writer closes it before buffer.data() is read, so the buffer is read only
        // after the writer is done.
        QPdfWriter pdf(&buffer);
        pdf.setResolution(300);
        // A4 portrait with 15 mm margins left, top and right and 12 mm at the bottom.
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 12),
                                      QPageLayout::Millimeter));
        pdf.setTitle(texts.LangText(880).trimmed() + " - " + image.Nome() + " [" + image.Codice() + "]");
        pdf.setCreator(QStringLiteral("Talvo 2 Console ") + ConsoleVersion());
        pages = PaintConfigSheet(pdf, texts, image, options, &why);
    }
    // The file is written only when at least one page was drawn; a failed write leaves its reason
    // in why.
    if (pages > 0 && WriteOutputFile(file, buffer.data(), why))
        return true;
    if (error)
        *error = ShownFileName(file) + ": " + (why.isEmpty() ? QStringLiteral("the file could not be written") : why);
    return false;
}
