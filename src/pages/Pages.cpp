/*
 * Maps the nodes of the workspace tree to their caption texts and creates the page of each node.
 */
#include "Pages.h"

#include "EventLogPage.h"
#include "EventsPage.h"
#include "LogoPage.h"
#include "OptionsPage.h"
#include "OutputsPage.h"
#include "PhonebookPage.h"
#include "VoiceMessagesPage.h"

namespace {
constexpr int TextVoiceMessages = 28;
} // namespace

int PageNodeText(int node) {
    if (node == PageNode::VoiceMessages)
        return TextVoiceMessages;
    for (const TSectionInfo& section : Sections())
        if (node > PageNode::Root && section.Page == node)
            return section.Text;
    return 0;
}

TPageForm* CreatePage(int node, const TPageContext& context, QWidget* container) {
    switch (node) {
    case PageNode::Phonebook:
        return new TfrmAgenda(context, container);
    case PageNode::Outputs:
        return new TfrmUscite(context, container);
    case PageNode::Events:
        return new TfrmEventi(context, container);
    case PageNode::Options:
        return new TfrmOpzioni(context, container);
    case PageNode::VoiceMessages:
        return new TfrmMessaggi(context, container);
    case PageNode::EventLog:
        return new TfrmLog(context, container);
    // The root and any node without a page of its own get the logo page.
    default:
        return new TfrmLogo(context, container);
    }
}
