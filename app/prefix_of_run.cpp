// Chooses the Wine prefix of this run and makes it the one in use.

#include "prefix_of_run.h"

#include "settings_file.h"
#include "wine_prefixes.h"

bool UsePrefixOfRun(const std::string& commandLinePrefix, std::string& error) {
    if (!commandLinePrefix.empty() && !IsWinePrefix(commandLinePrefix)) {
        error = "Der Ordner " + commandLinePrefix +
                " ist keine Wine-Umgebung (er enthält keine user.reg und system.reg).";
        return false;
    }
    SettingsFile settings;
    const std::string stored = settings.WinePrefix();
    settings.Free();
    UseWinePrefix(ChoosePrefixFor(commandLinePrefix, stored).prefix);
    return true;
}
