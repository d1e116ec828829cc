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

struct Recorder {
    const Experiment *experiment;
    const Condition *condition;
    unsigned seed;
    RunOutput *output;
    std::string conditionField;  // the condition as a CSV field
    RunPrefix run;              // the record's condition, seed and tick as text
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

// The values every row of this run shares.
static RowValues runValues(const Recorder *r, int tick)
{
    RowValues v;
    v.condition = &r->conditionField;
    v.seed = r->seed;
    v.tick = tick;
    return v;
}

// Each person's traits when a population is made: at start and at every regeneration.
static void recordTraits(Recorder *r, int tick)
{
    RowValues v = runValues(r, tick);
    v.generation = r->generation;
    for (int p = 0; p < PEOPLE_COUNT; p++) {
        v.person = people[p].id;
        v.traits = people[p].personality;
        appendRow(&r->output->tables[TABLE_TRAITS], TABLE_TRAITS, v);
    }
    r->generation++;
}

// A bubble's row, and its activities' rows: the numbers the inspector panel
// shows for it, in its order.
static void recordBubble(Recorder *r, RowValues v, int b)
{
    Bubble *bubble = &bubbles[b];
    float consensus = 0;
    bool haveConsensus = bubbleConsensus(bubble, &consensus);
    trackMetric(&r->population[b], v.tick, true, (float)r->populations[b]);
    trackMetric(&r->similarity[b], v.tick, true, r->similarities[b]);
    trackMetric(&r->consensus[b], v.tick, haveConsensus, consensus);
    v.bubble = b;
    v.population = r->populations[b];
    v.similarity = r->similarities[b];
    v.consensus = haveConsensus ? consensus : NAN;
    appendRow(&r->output->tables[TABLE_BUBBLES], TABLE_BUBBLES, v);

    for (int a = 0; a < ACTIVITY_COUNT; a++) {
        v.activity = a;
        v.partakers = getNumPeopleWithActivityInBubble((Activity)a, bubble);
        // No partakers, no average: an empty field rather than a 0 that would pull means down.
        v.avgStrength = v.partakers > 0 ? getAvgStrengthOfActivityInBubble((Activity)a, bubble, false) : NAN;
        v.picked = r->havePicks ? r->picks[b][a] : NO_VALUE;
        appendRow(&r->output->tables[TABLE_ACTIVITIES], TABLE_ACTIVITIES, v);
    }
}

static void recordPeople(Recorder *r, RowValues v)
{
    for (int p = 0; p < PEOPLE_COUNT; p++) {
        Person *person = &people[p];
        Bubble *bubble = findBubbleOfPerson(person);
        v.person = person->id;
        v.bubble = bubble != NULL ? bubble->id : -1;
        for (int a = 0; a < ACTIVITY_COUNT; a++) {
            v.activity = a;
            v.strength = person->activityStrengths[a];
            appendRow(&r->output->tables[TABLE_PEOPLE], TABLE_PEOPLE, v);
        }
    }
}

static void record(Recorder *r, int tick)
{
    refreshMembershipMetrics(r);
    RowValues v = runValues(r, tick);
    // Hundreds of rows share them: formatted once.
    formatRunPrefix(&r->run, v);
    v.run = &r->run;
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        recordBubble(r, v, b);
    }
    if (r->experiment->recordPeople) {
        recordPeople(r, v);
    }
}

static void summarise(Recorder *r)
{
    RowValues v = runValues(r, 0);
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        const struct {
            const char *name;
            MetricTrack *track;
        } metrics[] = {{"population", &r->population[b]},
                       {"similarity", &r->similarity[b]},
                       {"consensus", &r->consensus[b]}};
        v.bubble = b;
        for (const auto &m : metrics) {
            float mean = 0;
            bool haveMean = metricMean(*m.track, &mean);
            v.metric = m.name;
            v.final = m.track->final;  // NaN when the last record had none
            v.min = m.track->any ? m.track->low : NAN;
            v.mean = haveMean ? mean : NAN;
            v.max = m.track->any ? m.track->high : NAN;
            appendRow(&r->output->tables[TABLE_SUMMARY], TABLE_SUMMARY, v);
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
        int tied = 0;
        chooseMove(intervention, &person, &bubble, &tied);
        RowValues v = runValues(r, tick);
        // Nobody in in_bubble's bubble: nothing moves, and the row says so with empty fields.
        if (person >= 0) {
            Bubble *left = findBubbleOfPerson(getPersonById(person));
            removePersonFromAnyBubbleById(person);
            addPersonToBubble(bubble, person);
            v.person = person;
            v.left = left != NULL ? left->id : NO_VALUE;
            v.joined = findBubbleOfPerson(getPersonById(person))->id;
            v.tied = tied > 0 ? tied : NO_VALUE;
        }
        appendRow(&r->output->tables[TABLE_INTERVENTIONS], TABLE_INTERVENTIONS, v);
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
