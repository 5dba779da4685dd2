// Process entry: the command line as text, a document named from the folder the program was
// started in made absolute, then run() with the GTK host and the asset table built into the
// program.
#include "platform/gtk/host_gtk.hpp"
#include "shell/app.hpp"
#include "shell/askpass.hpp"

int main(int argc, char** argv) {
    // Started by git to answer a credential prompt: nothing of the window starts.
    if (rizu::askpass_requested()) return rizu::run_askpass(argc, argv);
    rizu::CommandLine command_line =
        rizu::with_documents_named_from(rizu::parse_command_line(argc, argv), rizu::start_folder());
    return rizu::run(std::move(command_line), rizu::embedded_assets(), &rizu::make_gtk_host);
}
