// Help topics: a help file is a display file read in the help mode, a small
// document of topic headings (":" lines), text, and "~" lines at which the
// caller picks the next topic or subtopic.
#include "display/help.h"

#include "runtime/hooks.h"
#include "runtime/utilities.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

// Shows a help file, telling the other nodes the caller is getting help
// while it runs.
void show_help(std::string_view name) {
    door_hooks().set_node_activity("Getting Help");
    display_file(name.substr(0, 50), DisplayMode::help);
    door_hooks().set_node_activity("");
}

// One help-file line (or piece of a long one): while showing, "~~" starts
// the help again after Enter, "~" asks for a topic or subtopic, a heading is
// passed over and text is shown; while searching, the heading that begins
// with the topic wanted ends the search.
void help_line(DisplayState& d, const Str255& line) {
    if (!d.showing) {
        if (line.at(1) == ':' && line.view().substr(1).starts_with(d.topic.view())) {
            d.showing = true;
            d.topic = line.view().substr(1);
        }
        return;
    }

    if (line.at(1) == '~' && line.at(2) == '~') {
        wait_for_enter();
        d.topic.clear();
        d.showing = true;
        rewind_display(d);
    } else if (line.at(1) == '~') {
        if (d.topic.empty())
            ask_none("Topic:");
        else
            ask_none(concat("[", d.topic, "] Subtopic:"));
        Str255& answer = prompt_state().pending_input;
        if (answer.empty()) {
            d.bytes_in_buffer = 0;
            d.showing = true;
            return;
        }
        upper_case(answer);
        if (!d.topic.empty()) d.topic += ' ';
        d.topic += answer;
        answer.clear();
        d.showing = false;
        rewind_display(d);
    } else if (line.at(1) != ':') {
        show(line);
    }
}
