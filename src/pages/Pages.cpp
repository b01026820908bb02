#include "Pages.h"

#include "EventLogPage.h"
#include "EventsPage.h"
#include "LogoPage.h"
#include "OptionsPage.h"
#include "OutputsPage.h"
#include "PhonebookPage.h"
#include "VoiceMessagesPage.h"

int PageNodeText(int node) {
    static constexpr int texts[PageNode::Count] = {0, 24, 25, 26, 27, 28, 137};
    return node > 0 && node < PageNode::Count ? texts[node] : 0;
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
    default:
        return new TfrmLogo(context, container);
    }
}
