// Process entry: the command line as text, then run() with the GTK host and the asset table
// built into the program.
#include "platform/gtk/host_gtk.hpp"
#include "shell/app.hpp"

int main(int argc, char** argv) {
    return rizu::run(rizu::parse_command_line(argc, argv), rizu::embedded_assets(), &rizu::make_gtk_host);
}
