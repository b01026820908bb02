// What each customer's device holds: recorded in the store after a Send all (the tab's
// configuration, or a mix when it stopped half-way) and after a save of exactly what a Load all
// or a Send all moved (the device then holds the saved version). The link knows nothing of it:
// the window records once the exchange is over.
#include "MainWindow.h"

#include "CustomerHistory.h"
#include "Transfers.h"
#include "Workspace.h"

namespace {
QByteArray DeviceBytesOf(const TConfigImage& image) {
    return SavedParts(image, image.Codice(), image.LastChange());
}
} // namespace

void TfrmMain::deviceTransferDone(bool sending, const TTransferAccount& account) {
    TCustomerDocument* document = ActiveDocument();
    // A port that did not open moved nothing.
    if (!document || account.PortFailed)
        return;
    if (!sending) {
        // The device holds what the customer now holds; the store learns it when exactly this
        // is saved.
        if (account.Ok())
            document->DeviceBytes = DeviceBytesOf(document->Image());
        return;
    }
    // Sections sent before a failure stay in the device, with the rest of what it held: a mix.
    // A failure can come after a table was written without its answer arriving, so any Send
    // all that stopped counts as one.
    const bool mixed = !account.Ok();
    document->DeviceBytes = mixed ? QByteArray() : DeviceBytesOf(document->Image());
    recordDevice(*document, mixed);
}

void TfrmMain::deviceSaved(TCustomerDocument& document) {
    if (!document.DeviceBytes.isEmpty() && document.DeviceBytes == DeviceBytesOf(document.Image()))
        recordDevice(document, false);
}

void TfrmMain::recordDevice(TCustomerDocument& document, bool mixed) {
    const QString code = document.Image().Codice();
    if (!hooks_.RecordDevice || code.trimmed().isEmpty())
        return;
    TDeviceRecord record;
    record.Code = code;
    record.Data = DeviceBytesOf(document.Image());
    record.Mixed = mixed;
    record.Port = LinkPortName(link_);
    try {
        hooks_.RecordDevice(record);
    } catch (const TDbError& e) {
        // The device got the configuration; only the store's note of it is missing.
        ask(state_.LangText(442).arg(code, e.Text(&state_.Catalogue)), MsgKind::Warning, MsgButtons::Ok);
    }
}
