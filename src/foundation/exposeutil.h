// Offering the configuration database to the web front end for download.
// The core's configuration service runs, each in a child of its own, the
// export (a copy of the configuration tables in a database of its own), the
// move of that copy to the exposed path and the expose script, which puts it
// into the web server's root; a minute later the ticker runs the script again
// to hide it.
//
// The export is built in a private folder (mkdtemp, mode 0700) that the
// caller makes before the first step and that removes itself with whatever is
// left in it: two exports at the same time never share a dump, and nobody
// else can plant or read one. The move takes the export out of that folder.
//
// The launchers of the move and the scripts replace the calling process by
// the program (the caller has forked and judges the child's exit status);
// they return -1 only when the program cannot be executed.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "box_places.h"

// Fixed paths: no setting changes them.
inline constexpr const char* kExposeSourceDatabase = HVRA_RAMDISK_MAIN_DB;
inline constexpr const char* kExposedConfigurationFile = HVRA_RAMDISK_DIR "/email/" HVRA_MAIN_DB_NAME;
inline constexpr const char* kExposeScript = "/usr/local/bin/hvraexposeconfiguration.sh";
inline constexpr const char* kFileMover = "/bin/mv";
inline constexpr const char* kExposedConfigurationName = HVRA_MAIN_DB_NAME;

// The tables of the export, in dump order.
inline constexpr std::array<std::string_view, 9> kExportTables = {
    "HVRAD_OBJECT",          "HVRAD_OBJECT_RELATION",         "HVRAD_RENDERING",
    "HVRA_WEB_CONFIGURATION", "HVRA_WEB_UPDATE_VARLIST",       "HVRAD_RENDERING_PROTOTYPE",
    "HVRAD_RENDERING_VIEW_PROTOTYPE", "HVRAD_RENDERING_RELATION", "HVRA_WEB_OBJECT_CATEGORY"};

// The private folder of one export. Made by make(); when that fails the
// folder is not valid() and `error()` holds the errno, which the export step
// reports. Removing the folder is left to the process that made it: a forked
// child ends without running destructors.
class ExposeWorkdir {
public:
    static ExposeWorkdir make();
    ExposeWorkdir() = default;
    ExposeWorkdir(ExposeWorkdir&& other) noexcept;
    ExposeWorkdir& operator=(ExposeWorkdir&& other) noexcept;
    ExposeWorkdir(const ExposeWorkdir&) = delete;
    ExposeWorkdir& operator=(const ExposeWorkdir&) = delete;
    ~ExposeWorkdir();

    bool valid() const { return !path_.empty(); }
    int error() const { return error_; }
    const std::string& path() const { return path_; }
    std::string dump_file() const { return path_ + "/exposedmp.sql"; }
    std::string export_database() const { return path_ + "/ExposeHalvora.db"; }

private:
    std::string path_;
    int error_ = 0;
    void remove();
};

// Dumps every table of the export from the working copy of the main database
// and reads the dump into the folder's export database, one sqlite3 run after
// the other, each only after the one before it succeeded. 0 when every run
// succeeded; the exit status of the first run that failed (1 for one ended by
// a signal); -1 when the runs cannot be started (no folder, no working copy,
// no dump file, no fork). A failed run leaves no export to move.
int produce_configuration_file(const ExposeWorkdir& workdir);
// "mv -f <export> /tmp/hvra_variables/email/Halvora.db".
int move_configuration_file(const ExposeWorkdir& workdir);
// The expose script with the exposed path, "EXPOSE" and "Halvora.db".
int expose_configuration_file();
// The expose script with the exposed path, "HIDE" and "Halvora.db".
int hide_configuration_file();
