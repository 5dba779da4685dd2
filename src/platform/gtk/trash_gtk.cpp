// The desktop's Trash through GIO: the freedesktop.org Trash as file managers keep it (the home
// Trash under the XDG data folder, a disk's own Trash folder for other disks).
#include "platform/gtk/parts_gtk.hpp"

#include <gio/gio.h>

namespace rizu {
namespace {

class GioTrash final : public Trash {
public:
    std::optional<std::string> put(const std::string& path) override {
        GFile* file = g_file_new_for_path(path.c_str());
        GError* error = nullptr;
        const bool done = g_file_trash(file, nullptr, &error);
        g_object_unref(file);
        if (done) return std::nullopt;
        std::string why = error ? error->message : "the Trash could not be used";
        if (error) g_error_free(error);
        return why;
    }
    // GIO moves only; the copy goes to the home Trash, which takes files from any disk.
    std::optional<std::string> keep(int fd, const std::string& path) override {
        return keep_in_trash_folder(std::string(g_get_user_data_dir()) + "/Trash", fd, path);
    }
};

}  // namespace

std::unique_ptr<Trash> make_gio_trash() { return std::make_unique<GioTrash>(); }

}  // namespace rizu
