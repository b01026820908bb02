#pragma once
// The pages of the workspace's tree, by node index (root first).

#include "PageForm.h"

namespace PageNode {
constexpr int Root = 0, Phonebook = 1, Outputs = 2, Events = 3, Options = 4, VoiceMessages = 5,
              EventLog = 6, Count = 7;
}

// The catalogue text of each node's caption (the root is "Talvo 2").
int PageNodeText(int node);

// Creates the page of a node for the container (the logo page for the root and for any index
// outside the tree). The page embeds itself in the container.
TPageForm* CreatePage(int node, const TPageContext& context, QWidget* container);
