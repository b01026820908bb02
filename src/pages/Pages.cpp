#include "Pages.h"

#include "EventLogPage.h"
#include "LogoPage.h"
#include "PlaceholderPage.h"
#include "VoiceMessagesPage.h"

int PageNodeText(int node) {
    static constexpr int texts[PageNode::Count] = {0, 24, 25, 26, 27, 28, 137};
    return node > 0 && node < PageNode::Count ? texts[node] : 0;
}

TPageForm* CreatePage(int node, const TPageContext& context, QWidget* container) {
    switch (node) {
    case PageNode::Phonebook:
    case PageNode::Outputs:
    case PageNode::Events:
    case PageNode::Options:
        return new TfrmPlaceholder(context, container, context.State.LangText(PageNodeText(node)));
    case PageNode::VoiceMessages:
        return new TfrmMessaggi(context, container);
    case PageNode::EventLog:
        return new TfrmLog(context, container);
    default:
        return new TfrmLogo(context, container);
    }
}
