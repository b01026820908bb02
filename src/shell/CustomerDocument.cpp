/*
 * Tracks one customer's image against two references. known_ is the image as the last undo step
 * left it; saved_ holds its bytes as created, loaded or saved. NoteCommand and NoteChange turn any
 * difference from known_ into an undo step. Undo and Redo change the image and then resync known_,
 * while MarkSaved and MarkUnstored move the saved reference. Every change to the undo stack's
 * state is passed on as Changed.
 */
#include "CustomerDocument.h"

#include "UndoSteps.h"

#include <QUndoStack>

namespace {
QByteArray BytesOf(const TConfigImage& image) {
    // A copy of the image's Image::Size bytes, which stays comparable after the image changes.
    return QByteArray(reinterpret_cast<const char*>(image.data()), Image::Size);
}
} // namespace

TCustomerDocument::TCustomerDocument(std::unique_ptr<TConfigImage> image)
    : image_(std::move(image)), steps_(std::make_unique<QUndoStack>()), known_(*image_),
      saved_(BytesOf(*image_)) {
    connect(steps_.get(), &QUndoStack::indexChanged, this, &TCustomerDocument::Changed);
    connect(steps_.get(), &QUndoStack::cleanChanged, this, &TCustomerDocument::Changed);
    connect(steps_.get(), &QUndoStack::canUndoChanged, this, &TCustomerDocument::Changed);
    connect(steps_.get(), &QUndoStack::canRedoChanged, this, &TCustomerDocument::Changed);
}

TCustomerDocument::~TCustomerDocument() {
    // A stack going away says that it changed; nobody is left to hear it. The steps go before
    // the image they point into.
    steps_->disconnect(this);
    steps_.reset();
}

void TCustomerDocument::SetNameAndCode(const QString& name, const QString& code) {
    name_ = name;
    code_ = code;
}

TSeenVersion TCustomerDocument::SeenVersion(const QString& code) const {
    return code == seenCode_ ? seen_ : std::nullopt;
}

void TCustomerDocument::SetSeenVersion(const QString& code, const TSeenVersion& version) {
    seenCode_ = code;
    seen_ = version;
}

bool TCustomerDocument::Unsaved() const {
    return !stored_ || BytesOf(*image_) != saved_;
}

void TCustomerDocument::MarkSaved() {
    if (steps_->count() == 0) {
        // Nothing to undo yet (a new tab, or a customer loaded into it): the start.
        known_ = *image_;
    } else if (known_.bytes != image_->bytes) {
        // A change that no step noted (known_ still differs) becomes its own step before the clean
        // mark, so the saved state sits on top of the stack.
        const TConfigImage before = known_;
        known_ = *image_;
        steps_->push(new TCommandStep(*image_, before, StepChanges));
    }
    saved_ = BytesOf(*image_);
    stored_ = true;
    steps_->setClean();
    emit Changed();
}

void TCustomerDocument::MarkUnstored() {
    stored_ = false;
    seen_.reset();
    // resetClean leaves no index clean, so undoing back to the saved step cannot make the document
    // look saved again.
    steps_->resetClean();
    emit Changed();
}

void TCustomerDocument::NoteCommand(int stepText) {
    if (known_.bytes == image_->bytes)
        return;
    const TConfigImage before = known_;
    known_ = *image_;
    steps_->push(new TCommandStep(*image_, before, stepText));
}

void TCustomerDocument::NoteChange(const TChangedControl& control, quint64 run) {
    if (known_.bytes == image_->bytes)
        return;
    const TConfigImage before = known_;
    known_ = *image_;
    steps_->push(new TChangeStep(*image_, before, control, run));
}

bool TCustomerDocument::Undo() {
    if (!steps_->canUndo())
        return false;
    steps_->undo();
    known_ = *image_;
    return true;
}

bool TCustomerDocument::Redo() {
    if (!steps_->canRedo())
        return false;
    steps_->redo();
    known_ = *image_;
    return true;
}
