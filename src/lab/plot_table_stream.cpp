/*
 * Helpers shared by plot's table readers: a cap on how many values a table may expand to, integer
 * parsing, numbering condition names, activity lookup, and opening a per-run table and reading
 * each row's condition, seed and tick. openRunTable fills the RunColumns that readRunKey then
 * reads.
 */
#include "lab/plot_table_stream.h"

#include "activity.h"

#include <algorithm>
#include <cerrno>

static const double PLOT_VALUE_LIMIT = 8e6;

bool withinPlotLimit(const std::string &path, double conditions, double groups, double ticks, double seeds,
                     std::string *message)
{
    // The product is taken in doubles so large counts cannot overflow: 4 conditions, 5 groups,
    // 1000 ticks and 400 seeds give exactly 8e6 and pass, while a 401st seed fails.
    if (conditions * groups * ticks * seeds <= PLOT_VALUE_LIMIT) {
        return true;
    }
    char counts[160];
    snprintf(counts, sizeof counts, "%.0f values", conditions * groups * ticks * seeds);
    *message = shownName(path) + " holds more than plot draws (" + counts +
               " so far, over 8 million): draw fewer conditions (--conditions), or plot a study recorded with a "
               "larger --every";
    return false;
}

bool parseInteger(const std::string &text, long *value)
{
    char *end = nullptr;
    // Cleared so that an out-of-range value's ERANGE is seen. An empty text would leave end at its
    // terminator, hence the separate empty check.
    errno = 0;
    *value = strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0;
}

size_t indexOf(std::vector<std::string> *names, const std::string &name)
{
    auto it = std::find(names->begin(), names->end(), name);
    if (it != names->end()) {
        return (size_t)(it - names->begin());
    }
    names->push_back(name);
    return names->size() - 1;
}

int activityIndex(const std::string &name)
{
    for (int a = 0; a < ACTIVITY_COUNT; a++) {
        if (name == ActivityToString((Activity)a)) {
            return a;
        }
    }
    return -1;
}

std::vector<std::string> activityNameList()
{
    std::vector<std::string> names;
    for (int a = 0; a < ACTIVITY_COUNT; a++) {
        names.push_back(ActivityToString((Activity)a));
    }
    return names;
}

size_t positionOf(const std::vector<long> &sorted, long key)
{
    return (size_t)(std::lower_bound(sorted.begin(), sorted.end(), key) - sorted.begin());
}

bool openRunTable(TableStream *table, const std::string &path, TableId id, RunColumns *run,
                  std::initializer_list<std::pair<const char *, int *>> more, std::string *message)
{
    if (!table->open(path, id, message) || !table->columns({{"seed", &run->seed}, {"tick", &run->tick}}, message) ||
        !table->columns(more, message)) {
        return false;
    }
    // Here -1 means the file has no condition column, and readRunKey then puts every row under
    // "default".
    run->condition = table->column("condition");
    return true;
}

bool readRunKey(const std::vector<std::string> &fields, const RunColumns &run, std::vector<std::string> *conditions,
                size_t *condition, long *seed, long *tick)
{
    *condition = indexOf(conditions, run.condition < 0 ? "default" : fields[run.condition]);
    return parseInteger(fields[run.seed], seed) && parseInteger(fields[run.tick], tick);
}
