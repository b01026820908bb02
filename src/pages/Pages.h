#pragma once
// The pages of the workspace's tree, by node index (root first).

#include "FieldTable.h"
#include "PageForm.h"

namespace PageNode {
// A page named after a section stands where the field table puts it; the voice messages page
// edits parts of the options and plays messages, and is no section's.
constexpr int Root = 0, Phonebook = SectionInfo(TSection::Phonebook).Page,
              Outputs = SectionInfo(TSection::Outputs).Page, Events = SectionInfo(TSection::Events).Page,
              Options = SectionInfo(TSection::Options).Page, VoiceMessages = 5,
              EventLog = SectionInfo(TSection::Log).Page, Count = 7;
}

// The catalogue text of each node's caption: the section's name, or "Voice messages"; 0 for
// the root (whose caption is "Talvo 2") and for an index outside the tree.
int PageNodeText(int node);

// Creates the page of a node for the container (the logo page for the root and for any index
// outside the tree). The page embeds itself in the container.
TPageForm* CreatePage(int node, const TPageContext& context, QWidget* container);
