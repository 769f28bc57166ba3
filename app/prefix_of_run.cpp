// Chooses the Wine prefix of this run and makes it the one in use.

#include "prefix_of_run.h"

#include "qt_text.h"
#include "settings_file.h"
#include "wine_prefixes.h"

PrefixOfRun UsePrefixOfRun(const std::string& commandLinePrefix) {
    SettingsFile settings;
    const std::string stored = settings.WinePrefix();
    settings.Free();
    const PrefixChoice choice = ChoosePrefixFor(commandLinePrefix, stored);
    PrefixOfRun result;
    const bool named =
        choice.source == PrefixSource::CommandLine || choice.source == PrefixSource::Environment;
    if (named && !IsWinePrefix(choice.prefix)) {
        result.problem = PrefixProblem::NoWinePrefix;
        result.message = "Der Ordner " + PathText(choice.prefix) +
                         (choice.source == PrefixSource::Environment ? " aus WINEPREFIX" : "") +
                         " ist keine Wine-Umgebung (er enth\xE4lt keine user.reg und system.reg).";
        return result;
    }
    if (choice.source == PrefixSource::StoredGone) {
        result.problem = PrefixProblem::ChosenPrefixGone;
        result.message = "Die zuletzt gew\xE4hlte Wine-Umgebung " + PathText(choice.prefix) +
                         " gibt es nicht mehr (sie enth\xE4lt keine user.reg und system.reg).";
    }
    UseWinePrefix(choice.prefix);
    return result;
}
