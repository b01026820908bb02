#pragma once
// How a page tells the console's undo steps that it may have changed CurrentImage: the
// console compares the image with the one it last knew and, when they differ, keeps the
// change as one step that Undo takes back. In a window without undo steps nothing happens.

class QWidget;

namespace ImageSteps {
// Catalogue texts naming the steps a page makes besides its own commits.
constexpr int WiringWizard = 934, Reading = 936;

// After page changed CurrentImage: one step named by catalogue text stepText, or after the
// page itself when stepText is 0.
void Note(QWidget* page, int stepText = 0);
} // namespace ImageSteps
