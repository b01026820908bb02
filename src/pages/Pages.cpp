#include "Pages.h"

#include "LogoPage.h"
#include "OptionsPage.h"
#include "OutputsPage.h"
#include "PlaceholderPage.h"

int PageNodeText(int node) {
    static constexpr int texts[PageNode::Count] = {0, 24, 25, 26, 27, 28, 137};
    return node > 0 && node < PageNode::Count ? texts[node] : 0;
}

TPageForm* CreatePage(int node, const TPageContext& context, QWidget* container) {
    switch (node) {
    case PageNode::Outputs:
        return new TfrmUscite(context, container);
    case PageNode::Options:
        return new TfrmOpzioni(context, container);
    case PageNode::Phonebook:
    case PageNode::Events:
    case PageNode::VoiceMessages:
    case PageNode::EventLog:
        return new TfrmPlaceholder(context, container, context.State.LangText(PageNodeText(node)));
    default:
        return new TfrmLogo(context, container);
    }
}
