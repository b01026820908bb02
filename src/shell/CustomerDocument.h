#pragma once
// One open customer: its image, the steps that changed it (its undo stack), the bytes it was
// created, loaded or saved with, the version of the stored customer it was loaded or saved at,
// and the name and code its tab shows. The main window holds one
// document per customer tab; AppState's OpenImages and CurrentImage are views of the documents'
// images. A document lives in the shell because its undo stack is a Qt GUI class, which the
// core libraries never link.

#include "ConfigImage.h"
#include "ModuloDati.h"

#include <QObject>
#include <QString>
#include <memory>

class QUndoStack;
struct TChangedControl;

class TCustomerDocument : public QObject {
    Q_OBJECT
  public:
    // Catalogue text of the step that keeps a change nobody noted (see MarkSaved).
    static constexpr int StepChanges = 935;

    // A document for a new image; it holds nothing to lose yet (see MarkSaved).
    explicit TCustomerDocument(std::unique_ptr<TConfigImage> image);
    ~TCustomerDocument() override;
    TCustomerDocument(const TCustomerDocument&) = delete;
    TCustomerDocument& operator=(const TCustomerDocument&) = delete;

    TConfigImage& Image() { return *image_; }
    const TConfigImage& Image() const { return *image_; }
    QUndoStack& Steps() const { return *steps_; }

    // The customer as its tab names it, taken from the image when the tab is made and whenever
    // the main window refreshes it (after the account form, a load, an import, an undo).
    QString Name() const { return name_; }
    QString Code() const { return code_; }
    void SetNameAndCode(const QString& name, const QString& code);

    // True while the image differs from the bytes it was created, loaded or saved with; after
    // its customer was deleted from the store, until it is saved again.
    bool Unsaved() const;
    // The image as it is now was created, loaded or saved: its bytes are the saved ones and
    // the steps' clean state. A change that no step noted becomes a step of its own first, so
    // that it can still be undone.
    void MarkSaved();
    // The customer is no longer stored: the document is unsaved whatever its steps say, and
    // its next save is of a new customer.
    void MarkUnstored();

    // The configuration the customer's device holds, as a version keeps it, when a Load all or
    // a Send all of this document moved all of it; empty when not known. A save of exactly
    // these bytes records that the device holds the saved version.
    QByteArray DeviceBytes;

    // The stored version this document was loaded or last saved at, when code is the code it
    // was loaded or saved under (none for any other code: the document saw no version of
    // that customer). A save hands it over, so that it can ask about a save by someone else.
    TSeenVersion SeenVersion(const QString& code) const;
    // After a load or a save under code; none forgets the version (a save that may not have
    // gone through, a failed load).
    void SetSeenVersion(const QString& code, const TSeenVersion& version);

    // After the image may have changed: one step named by catalogue text stepText; nothing
    // when nothing changed since the last step.
    void NoteCommand(int stepText);
    // After the user changed one control: one step that typing in the same control within the
    // same run merges with.
    void NoteChange(const TChangedControl& control, quint64 run);
    // Undoes or redoes one step; false when there is none.
    bool Undo();
    bool Redo();

  signals:
    // A step was made, merged, undone or redone, or the saved state changed: the tab's unsaved
    // mark and the Edit menu follow it.
    void Changed();

  private:
    std::unique_ptr<TConfigImage> image_;
    std::unique_ptr<QUndoStack> steps_;
    TConfigImage known_;  // the image as its last step (or saved state) left it
    QByteArray saved_;    // the image's bytes as created, loaded or saved
    bool stored_ = true;  // false once the customer was deleted from the store
    QString seenCode_;    // the code the seen version belongs to
    TSeenVersion seen_;   // the version loaded or last saved
    QString name_, code_; // as the tab shows them
};
