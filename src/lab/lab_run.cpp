#include "lab/lab_run.h"

#include "lab/intervene.h"

#include "activity.h"
#include "bubble.h"
#include "main.h"
#include "person.h"
#include "util.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

void trackMetric(MetricTrack *m, int tick, bool defined, float value)
{
    if (m->started && m->pending) {
        m->weighted += (double)m->previous * (double)(tick - m->previousTick);
        m->weight += tick - m->previousTick;
    }
    m->started = true;
    m->pending = defined;
    m->previous = value;
    m->previousTick = tick;
    m->final = defined ? value : NAN;
    if (!defined) {
        return;
    }
    if (!m->any || value < m->low) {
        m->low = value;
    }
    if (!m->any || value > m->high) {
        m->high = value;
    }
    m->any = true;
}

bool metricMean(const MetricTrack &m, float *mean)
{
    if (m.weight == 0) {
        return false;
    }
    *mean = (float)(m.weighted / (double)m.weight);
    return true;
}

// Highest strength; the lowest activity among equals.
static int strongestActivity(const Person *person)
{
    int best = 0;
    for (int a = 1; a < ACTIVITY_COUNT; a++) {
        if (person->activityStrengths[a] > person->activityStrengths[best]) {
            best = a;
        }
    }
    return best;
}

bool bubbleConsensus(const Bubble *bubble, float *consensus)
{
    int counts[ACTIVITY_COUNT] = {0};
    int members = 0;
    for (int s = 0; s < BUBBLE_CAPACITY; s++) {
        const Person *person = getPersonById(bubble->members[s]);
        if (person != NULL) {
            counts[strongestActivity(person)]++;
            members++;
        }
    }
    if (members == 0) {
        return false;
    }
    int common = 0;
    for (int a = 1; a < ACTIVITY_COUNT; a++) {
        if (counts[a] > counts[common]) {
            common = a;
        }
    }
    *consensus = (float)counts[common] / (float)members;
    return true;
}

struct Recorder {
    const Experiment *experiment;
    const Condition *condition;
    unsigned seed;
    RunOutput *output;
    std::string conditionField;  // the condition as a CSV field
    MetricTrack population[BUBBLE_COUNT];
    MetricTrack similarity[BUBBLE_COUNT];
    MetricTrack consensus[BUBBLE_COUNT];
    // What members picked in the tick just run, per bubble; none before the first.
    bool havePicks;
    int picks[BUBBLE_COUNT][ACTIVITY_COUNT];
    int generation;
    // Population and group similarity read only membership, ids and traits,
    // which ticks leave alone: they are worked out again only when those
    // differ from last time.
    bool similarityKnown;
    int members[BUBBLE_COUNT][BUBBLE_CAPACITY];
    int ids[PEOPLE_COUNT];
    float personalities[PEOPLE_COUNT][PERSONALITY_COUNT];
    int populations[BUBBLE_COUNT];
    float similarities[BUBBLE_COUNT];
};

static void refreshMembershipMetrics(Recorder *r)
{
    bool same = r->similarityKnown;
    for (int b = 0; b < BUBBLE_COUNT && same; b++) {
        same = memcmp(r->members[b], bubbles[b].members, sizeof r->members[b]) == 0;
    }
    for (int p = 0; p < PEOPLE_COUNT && same; p++) {
        same = r->ids[p] == people[p].id &&
               memcmp(r->personalities[p], people[p].personality, sizeof r->personalities[p]) == 0;
    }
    if (same) {
        return;
    }
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        memcpy(r->members[b], bubbles[b].members, sizeof r->members[b]);
        r->populations[b] = getBubblePopulation(&bubbles[b]);
        r->similarities[b] = getPersonalitySimilarityForBubble(&bubbles[b]);
    }
    for (int p = 0; p < PEOPLE_COUNT; p++) {
        r->ids[p] = people[p].id;
        memcpy(r->personalities[p], people[p].personality, sizeof r->personalities[p]);
    }
    r->similarityKnown = true;
}

// Counted after the tick, before any intervention: the membership the tick saw.
static void countPicks(Recorder *r)
{
    memset(r->picks, 0, sizeof r->picks);
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        for (int s = 0; s < BUBBLE_CAPACITY; s++) {
            Person *person = getPersonById(bubbles[b].members[s]);
            if (person != NULL) {
                r->picks[b][activityChoices[person->id]]++;
            }
        }
    }
    r->havePicks = true;
}

static std::string rowPrefix(const Recorder *r)
{
    std::string prefix = r->conditionField;
    prefix += ',';
    appendInt(&prefix, r->seed);
    prefix += ',';
    return prefix;
}

// Each person's traits when a population is made: at start and at every regeneration.
static void recordTraits(Recorder *r, int tick)
{
    std::string &rows = r->output->tables[TABLE_TRAITS];
    std::string prefix = rowPrefix(r);
    for (int p = 0; p < PEOPLE_COUNT; p++) {
        rows += prefix;
        appendInt(&rows, r->generation);
        rows += ',';
        appendInt(&rows, tick);
        rows += ',';
        appendInt(&rows, people[p].id);
        for (int t = 0; t < PERSONALITY_COUNT; t++) {
            rows += ',';
            appendFloat(&rows, people[p].personality[t]);
        }
        rows += '\n';
    }
    r->generation++;
}

static void record(Recorder *r, int tick)
{
    std::string prefix = rowPrefix(r);
    appendInt(&prefix, tick);
    prefix += ',';
    refreshMembershipMetrics(r);

    for (int b = 0; b < BUBBLE_COUNT; b++) {
        Bubble *bubble = &bubbles[b];
        int population = r->populations[b];
        float similarity = r->similarities[b];
        float consensus = 0;
        bool haveConsensus = bubbleConsensus(bubble, &consensus);
        trackMetric(&r->population[b], tick, true, (float)population);
        trackMetric(&r->similarity[b], tick, true, similarity);
        trackMetric(&r->consensus[b], tick, haveConsensus, consensus);

        std::string &rows = r->output->tables[TABLE_BUBBLES];
        rows += prefix;
        appendInt(&rows, b);
        rows += ',';
        appendInt(&rows, population);
        rows += ',';
        appendFloat(&rows, similarity);
        rows += ',';
        if (haveConsensus) {
            appendFloat(&rows, consensus);
        }
        rows += '\n';

        // The numbers the inspector panel shows for this bubble, in its order.
        std::string &activityRows = r->output->tables[TABLE_ACTIVITIES];
        for (int a = 0; a < ACTIVITY_COUNT; a++) {
            int partakers = getNumPeopleWithActivityInBubble((Activity)a, bubble);
            activityRows += prefix;
            appendInt(&activityRows, b);
            activityRows += ',';
            activityRows += ActivityToString((Activity)a);
            activityRows += ',';
            appendInt(&activityRows, partakers);
            activityRows += ',';
            // No partakers, no average: an empty field rather than a 0 that would pull means down.
            if (partakers > 0) {
                appendFloat(&activityRows, getAvgStrengthOfActivityInBubble((Activity)a, bubble, false));
            }
            activityRows += ',';
            if (r->havePicks) {
                appendInt(&activityRows, r->picks[b][a]);
            }
            activityRows += '\n';
        }
    }

    if (r->experiment->recordPeople) {
        std::string &rows = r->output->tables[TABLE_PEOPLE];
        for (int p = 0; p < PEOPLE_COUNT; p++) {
            Person *person = &people[p];
            Bubble *bubble = findBubbleOfPerson(person);
            for (int a = 0; a < ACTIVITY_COUNT; a++) {
                rows += prefix;
                appendInt(&rows, person->id);
                rows += ',';
                appendInt(&rows, bubble != NULL ? bubble->id : -1);
                rows += ',';
                rows += ActivityToString((Activity)a);
                rows += ',';
                appendFloat(&rows, person->activityStrengths[a]);
                rows += '\n';
            }
        }
    }
}

static void appendOptionalFloat(std::string *row, bool defined, float value)
{
    if (defined) {
        appendFloat(row, value);
    }
}

static void summarise(Recorder *r)
{
    std::string &rows = r->output->tables[TABLE_SUMMARY];
    std::string prefix = rowPrefix(r);
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        const struct {
            const char *name;
            MetricTrack *track;
        } metrics[] = {{"population", &r->population[b]},
                       {"similarity", &r->similarity[b]},
                       {"consensus", &r->consensus[b]}};
        for (const auto &m : metrics) {
            float mean = 0;
            bool haveMean = metricMean(*m.track, &mean);
            rows += prefix;
            appendInt(&rows, b);
            rows += ',';
            rows += m.name;
            rows += ',';
            appendOptionalFloat(&rows, !std::isnan(m.track->final), m.track->final);
            rows += ',';
            appendOptionalFloat(&rows, m.track->any, m.track->low);
            rows += ',';
            appendOptionalFloat(&rows, haveMean, mean);
            rows += ',';
            appendOptionalFloat(&rows, m.track->any, m.track->high);
            rows += '\n';
        }
    }
}

// Exactly what a drop onto another bubble does to the membership. The drop's
// cue draws no random number (its pitch follows the population), so nothing
// else is left out.
static void applyIntervention(Recorder *r, const Intervention &intervention, int tick)
{
    if (intervention.kind == INTERVENTION_MOVE) {
        int person = -1;
        int bubble = -1;
        chooseMove(intervention, &person, &bubble);
        std::string &rows = r->output->tables[TABLE_INTERVENTIONS];
        rows += rowPrefix(r);
        appendInt(&rows, tick);
        rows += ',';
        // Nobody in in_bubble's bubble: nothing moves, and the row says so with empty fields.
        if (person >= 0) {
            Bubble *left = findBubbleOfPerson(getPersonById(person));
            removePersonFromAnyBubbleById(person);
            addPersonToBubble(bubble, person);
            appendInt(&rows, person);
            rows += ',';
            if (left != NULL) {
                appendInt(&rows, left->id);
            }
            rows += ',';
            appendInt(&rows, findBubbleOfPerson(getPersonById(person))->id);
        } else {
            rows += ",";
        }
        rows += '\n';
    } else {
        initPeopleAndBubbles();
        recordTraits(r, tick);
    }
}

bool runWritesTable(const Experiment &experiment, TableId table)
{
    if (table == TABLE_PEOPLE) {
        return experiment.recordPeople;
    }
    if (table == TABLE_INTERVENTIONS) {
        for (const Condition &c : experiment.conditions) {
            for (const Intervention &i : c.interventions) {
                if (i.kind == INTERVENTION_MOVE) {
                    return true;
                }
            }
        }
        return false;
    }
    return true;
}

size_t runBytesHeld(const RunOutput &output)
{
    size_t n = 0;
    for (const std::string &table : output.tables) {
        n += table.size();
    }
    return n;
}

bool simulateRun(const Experiment &experiment, const Condition &condition, unsigned seed, RunOutput *output,
                 const volatile sig_atomic_t *stop, TickProgress progress, void *context)
{
    Recorder r{};
    r.experiment = &experiment;
    r.condition = &condition;
    r.seed = seed;
    r.output = output;
    appendText(&r.conditionField, condition.name);
    for (std::string &table : output->tables) {
        table.clear();
    }

    // As the program starts: the seed, then generation, with
    // the tick's state as a fresh process holds it.
    SetRandomSeed(seed);
    initPeopleAndBubbles();
    memset(activityChoices, 0, sizeof activityChoices);
    recordTraits(&r, 0);
    bool firstTick = true;
    bool stepRequested = false;
    int tickCount = 0;
    const TickParameters *parameters = &condition.parameters;

    size_t next = 0;
    const std::vector<Intervention> &interventions = condition.interventions;
    int unreported = 0;
    for (;;) {
        while (next < interventions.size() && interventions[next].tick == tickCount) {
            applyIntervention(&r, interventions[next], tickCount);
            next++;
        }
        if (tickCount % experiment.every == 0 || tickCount == experiment.ticks) {
            record(&r, tickCount);
            if (output->spill != nullptr && runBytesHeld(*output) >= RUN_BYTES_HELD &&
                !output->spill(output, output->spillContext)) {
                return false;
            }
        }
        if (tickCount == experiment.ticks) {
            break;
        }
        if (stop != NULL && *stop) {
            return false;
        }
        stepRequested = true;
        runSocialTick(&firstTick, &stepRequested, &tickCount, parameters);
        if (tickCount % experiment.every == 0 || tickCount == experiment.ticks) {
            countPicks(&r);
        }
        if (progress != NULL && ++unreported == 100) {
            progress(unreported, context);
            unreported = 0;
        }
    }
    if (progress != NULL && unreported > 0) {
        progress(unreported, context);
    }
    summarise(&r);
    return true;
}
