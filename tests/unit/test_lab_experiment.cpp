// quorvel-lab's experiment files and seed lists: what they accept, and the
// one-line message, with its place in the file, for what they refuse.
#include "lab/experiment.h"
#include "lab/lab_run.h"
#include "lab/tables.h"
#include "person.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LabSeeds, RangesAndListsInAscendingOrder)
{
    struct Case {
        const char *text;
        std::vector<unsigned> seeds;
    } cases[] = {
        {"1-3", {1, 2, 3}},
        {"5,2,9", {2, 5, 9}},
        {"7", {7}},
        {"4294967294-4294967295", {4294967294u, 4294967295u}},
        {" 0 - 1 ", {0, 1}},
    };
    for (const Case &c : cases) {
        std::vector<unsigned> seeds;
        std::string message;
        EXPECT_TRUE(parseSeeds(c.text, &seeds, &message)) << c.text << ": " << message;
        EXPECT_EQ(seeds, c.seeds) << c.text;
    }
}

TEST(LabSeeds, RefusesEmptyReversedRepeatedAndMalformed)
{
    struct Case {
        const char *text;
        const char *messageStart;
    } cases[] = {
        {"", "empty seed list"},
        {"9-3", "reversed seed range '9-3'"},
        {"3,3", "seed 3 is listed twice"},
        {"1,,2", "bad seed list"},
        {"1,2,", "bad seed list"},
        {"a-b", "bad seed range"},
        {"-4", "bad seed range"},
        {"4294967296", "bad seed list"},
    };
    for (const Case &c : cases) {
        std::vector<unsigned> seeds = {42};
        std::string message;
        EXPECT_FALSE(parseSeeds(c.text, &seeds, &message)) << c.text;
        EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << c.text << " gave: " << message;
        EXPECT_EQ(seeds, std::vector<unsigned>{42}) << c.text << " changed the seeds";
    }
}

TEST(LabShard, IndexBelowCount)
{
    int index = -1;
    int count = -1;
    std::string message;
    EXPECT_TRUE(parseShard("3/4", &index, &count, &message));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(count, 4);
    for (const char *bad : {"4/4", "1/0", "1", "-1/2", "a/b", "1/2/3"}) {
        EXPECT_FALSE(parseShard(bad, &index, &count, &message)) << bad;
    }
}

TEST(LabExperimentFile, ReadsEverySettingAndKeepsInterventionsInTickOrder)
{
    const char *text = "seeds = [9, 3]\n"
                       "ticks = 50\n"
                       "every = 5\n"
                       "record_people = true\n"
                       "out = \"here\"\n"
                       "[[intervention]]\n"
                       "tick = 30\n"
                       "regenerate = true\n"
                       "[[intervention]]\n"
                       "tick = 10\n"
                       "move = { person = 19, bubble = 3 }\n"
                       "[[intervention]]\n"
                       "tick = 30\n"
                       "move = { person = 0, bubble = 0 }\n";
    Experiment e;
    setExperimentDefaults(&e);
    LabError error;
    ASSERT_TRUE(parseExperimentText(text, "x.toml", &e, &error)) << error.message;
    EXPECT_EQ(e.seeds, (std::vector<unsigned>{3, 9}));
    EXPECT_EQ(e.ticks, 50);
    EXPECT_EQ(e.every, 5);
    EXPECT_TRUE(e.recordPeople);
    EXPECT_EQ(e.out, "here");
    ASSERT_EQ(e.conditions[0].interventions.size(), 3u);
    EXPECT_EQ(e.conditions[0].interventions[0].tick, 10);
    EXPECT_EQ(e.conditions[0].interventions[0].person, 19);
    EXPECT_EQ(e.conditions[0].interventions[0].bubble, 3);
    // Same tick: the file's order.
    EXPECT_EQ(e.conditions[0].interventions[1].kind, INTERVENTION_REGENERATE);
    EXPECT_EQ(e.conditions[0].interventions[2].kind, INTERVENTION_MOVE);

    // What the lab records as run reads back to the same experiment.
    Experiment again;
    setExperimentDefaults(&again);
    ASSERT_TRUE(parseExperimentText(experimentToToml(e), "again", &again, &error)) << error.message;
    EXPECT_EQ(experimentToToml(again), experimentToToml(e));
    EXPECT_EQ(again.seeds, e.seeds);
}

TEST(LabExperimentFile, RefusesWithLineAndColumn)
{
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"ticks = 10\ntiks = 5\n", "x.toml:2:1: unknown key 'tiks'"},
        {"[[intervention]]\ntick = 1\nmove = { person = 20, bubble = 0 }\n",
         "x.toml:3:19: 'person' is 20, out of range 0-19"},
        {"[[intervention]]\ntick = 1\nmove = { person = 2, bubble = 4 }\n",
         "x.toml:3:31: 'bubble' is 4, out of range 0-3"},
        {"[[intervention]]\ntick = 1\nmove = { person = 2, bubble = 1, colour = 3 }\n",
         "x.toml:3:34: unknown key 'move.colour'"},
        {"[[intervention]]\ntick = 1\n", "x.toml:1:1: an intervention needs exactly one of 'move' or 'regenerate'"},
        {"seeds = \"8-2\"\n", "x.toml:1:9: reversed seed range '8-2': the first seed must not exceed the last"},
        {"seeds = []\n", "x.toml:1:9: empty seed list"},
        {"every = 0\n", "x.toml:1:9: 'every' is 0, out of range 1-2147483647"},
        // [analysis]
        {"[analysis]\nfrom = 10\nto = 10\n", "x.toml:1:1: 'analysis.from' (10) must come before 'analysis.to' (10)"},
        {"[analysis]\noutcomes = [{ series = \"mood\" }]\n", "x.toml:2:24: 'series' must be population, similarity, "
                                                            "consensus, partakers, avg_strength, picked, share or strength"},
        {"[analysis]\noutcomes = [{ series = \"strength\", activity = \"Fishing\" }]\n",
         "x.toml:2:13: 'strength' is a person's: give person = \"moved\""},
        {"[analysis]\noutcomes = [{ series = \"consensus\", person = \"moved\" }]\n",
         "x.toml:2:13: person = \"moved\" takes a series of people.csv (strength)"},
        {"[analysis]\noutcomes = [{ series = \"picked\" }]\n", "x.toml:2:13: 'picked' needs an 'activity'"},
        {"[analysis]\noutcomes = [{ series = \"consensus\", bubble = 4 }]\n", "x.toml:2:46: 'bubble' must be 0-3, \"all\", \"joined\" or \"left\""},
        {"question = \"why\\tnot\"\n", "x.toml:1:12: 'question' holds a control character 'why\\u0009not': give it as one line of text"},
        {"question = 3\n", "x.toml:1:12: 'question' must be the study's question in words, e.g. question = \"Does ...?\""},
        {"[analysis]\ncontrl = \"a\"\n", "x.toml:2:10: unknown key 'analysis.contrl' (there are control, from, to, outcomes, correction)"},
        {"[[intervention]]\ntick = 1\nmove = { person = { highest = \"kindness\" }, bubble = 0 }\n",
         "x.toml:3:31: 'highest' 'kindness' is not a trait or an activity (agreeableness, extraversion, openness, "
         "outdoorsyness, physicality, or an activity's name such as \"Fishing\")"},
        {"[[intervention]]\ntick = 1\nmove = { person = 2, bubble = \"away\" }\n",
         "x.toml:3:31: 'bubble' must be a bubble's number or one of \"next\", \"previous\", \"emptiest\", \"fullest\""},
        {"[[intervention]]\ntick = 1\nmove = { person = { in_bubble = 1 }, bubble = 0 }\n",
         "x.toml:3:19: 'person' needs 'highest' or 'lowest'"},
        {"[sample]\nmethod = \"grid\"\nn = 4\nrevival_strength = [0.1, 0.2]\n",
         "x.toml:2:10: 'method' must be \"lhs\", \"sobol\" or \"morris\""},
        {"[sample]\nmethod = \"sobol\"\nn = 1\nrevival_strength = [0.1, 0.2]\n",
         "x.toml:3:5: [sample] needs 'n' of at least 2 points"},
        {"[sample]\nmethod = \"lhs\"\nn = 4\nrevival_strength = [0.1, 1.5]\n",
         "x.toml:4:20: 'sample.revival_strength' reaches 1.5, where 'revival_strength' must lie in [0, 1]"},
        {"[sample]\nmethod = \"lhs\"\nn = 4\nrepeat_divisor = [0, 2]\n",
         "x.toml:4:18: 'sample.repeat_divisor' reaches 0, where 'repeat_divisor' must be above 0"},
        {"[sample]\nmethod = \"lhs\"\nn = 4\npeer_factor_low = [0.5, 0.6]\n[sweep]\npeer_factor = [[0.7, 1.3]]\n",
         "x.toml:4:19: 'peer_factor_low' is explored by [sample], and [sweep] also varies 'peer_factor'"},
        {"[sample]\nmethod = \"lhs\"\nn = 4\ndrop_below = [0.01, 0.1]\n[[condition]]\nname = \"a\"\n"
         "parameters = { drop_below = 0.02 }\n",
         "x.toml:4:14: 'drop_below' is explored by [sample], and condition 'a' also sets 'drop_below'"},
        {"[sample]\nmethod = \"sobol\"\nn = 2\npeer_factor_low = [0.5, 1.5]\npeer_factor_high = [0.6, 1.2]\n",
         "x.toml:1:1: sample-00001 of [sample] has peer_factor_low 1 above peer_factor_high 0.9: keep the two ends' "
         "ranges apart"},
        {"[sample]\nmethod = \"sobol\"\nn = 3000\ndrop_below = [0.01, 0.1]\nrevival_strength = [0.1, 0.2]\n",
         "x.toml:1:1: the [sample] makes 12000 conditions, more than 10000: a smaller 'n' or fewer numbers"},
    };
    for (const Case &c : cases) {
        Experiment e;
        setExperimentDefaults(&e);
        LabError error;
        EXPECT_FALSE(parseExperimentText(c.text, "x.toml", &e, &error)) << c.text;
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.status, EXIT_USAGE);
    }

    // Malformed TOML: where the parser stopped.
    Experiment e;
    setExperimentDefaults(&e);
    LabError error;
    EXPECT_FALSE(parseExperimentText("ticks = 10\nevery = = 3\n", "x.toml", &e, &error));
    EXPECT_EQ(error.message.rfind("x.toml:2:9: malformed experiment: ", 0), 0u) << error.message;
}

TEST(LabExperimentFile, InterventionAfterTheLastTickIsRefused)
{
    Experiment e;
    setExperimentDefaults(&e);
    LabError error;
    ASSERT_TRUE(parseExperimentText("ticks = 100\n[[intervention]]\ntick = 100\nregenerate = true\n", "x.toml", &e,
                                    &error));
    EXPECT_TRUE(checkExperiment(e, "x.toml", &error));
    e.ticks = 99;  // as --ticks 99 would set it
    EXPECT_FALSE(checkExperiment(e, "x.toml", &error));
    EXPECT_EQ(error.message, "x.toml:2:1: intervention at tick 100 comes after the last tick (99)");
}

// Every row a run writes has its table's columns, also where a field is left
// empty: moves out of a bubble until the last one finds nobody to move.
TEST(LabOutput, EveryRowFitsItsTable)
{
    std::string text = "ticks = 5\nevery = 2\nrecord_people = true\n";
    for (int i = 0; i < 6; i++) {
        text += "[[intervention]]\ntick = 1\nmove = { person = { highest = \"openness\", in_bubble = 0 }, bubble = 1 }\n";
    }
    Experiment e;
    setExperimentDefaults(&e);
    LabError error;
    ASSERT_TRUE(parseExperimentText(text, "x.toml", &e, &error)) << error.message;
    RunOutput output;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(simulateRun(e, e.conditions[0], 1, &output, NULL, NULL, NULL));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(output.tables[TABLE_INTERVENTIONS].find("default,1,1,,,,\n"), std::string::npos)
        << "the sixth move has nobody to move:\n" << output.tables[TABLE_INTERVENTIONS];
    for (int t = 0; t < TABLE_COUNT; t++) {
        std::string rows = output.tables[t];
        EXPECT_EQ(t == TABLE_CONDITIONS, rows.empty()) << tableSchema((TableId)t).file;
        for (size_t pos = 0, end; (end = rows.find('\n', pos)) != std::string::npos; pos = end + 1) {
            std::vector<std::string> fields;
            std::string message;
            ASSERT_TRUE(splitCsvRow(rows.substr(pos, end - pos), &fields));
            EXPECT_TRUE(checkRow((TableId)t, fields, &message)) << tableSchema((TableId)t).file << ": " << message;
        }
    }
}

TEST(LabOutput, FloatsInTheirShortestRoundTripText)
{
    struct Case {
        float value;
        const char *text;
    } cases[] = {{0.2f, "0.2"}, {0.0f, "0"}, {1.0f, "1"}, {0.05f, "0.05"}, {1.0f / 3.0f, "0.33333334"}, {4.75f, "4.75"}};
    for (const Case &c : cases) {
        std::string s;
        appendFloat(&s, c.value);
        EXPECT_EQ(s, c.text);
        EXPECT_EQ(strtof(s.c_str(), NULL), c.value);
    }
}

// A record's condition, seed and tick formatted once give every table the
// bytes its own columns write: where the table starts with them, where it
// starts with only some (traits, summary, conditions), and for a row of
// another tick, which must not take the record's.
TEST(LabOutput, RunPrefixWritesWhatTheColumnsWrite)
{
    std::string condition = "\"a,b\"";
    std::string interventions = "tick=5 regenerate";
    float traits[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    RowValues v;
    v.condition = &condition;
    v.seed = 7;
    v.tick = 12;
    v.person = 3;
    v.bubble = 1;
    v.strength = 0.5f;
    v.traits = traits;
    v.metric = "population";
    v.parameters = &defaultTickParameters;
    v.interventions = &interventions;
    RunPrefix run;
    formatRunPrefix(&run, v);
    EXPECT_EQ(run.text, "\"a,b\",7,12");

    RowValues other = v;
    other.tick = 13;
    for (const RowValues &values : {v, other}) {
        for (int t = 0; t < TABLE_COUNT; t++) {
            std::string plain;
            appendRow(&plain, (TableId)t, values);
            RowValues withPrefix = values;
            withPrefix.run = &run;
            std::string copied;
            appendRow(&copied, (TableId)t, withPrefix);
            EXPECT_EQ(copied, plain) << tableSchema((TableId)t).file << " at tick " << values.tick;
        }
    }
    std::string people;
    v.run = &run;
    appendRow(&people, TABLE_PEOPLE, v);
    EXPECT_EQ(people, "\"a,b\",7,12,3,1,Fishing,0.5\n");
}

TEST(LabParameters, InvalidValuesAreRefusedWithLineAndColumn)
{
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"[parameters]\ndrop_below = nan\n", "x.toml:2:14: 'drop_below' must be a finite number"},
        {"[parameters]\nrevival_exponent = inf\n", "x.toml:2:20: 'revival_exponent' must be a finite number"},
        {"[parameters]\nrevival_strength = 1e39\n", "x.toml:2:20: 'revival_strength' must be a finite number"},
        {"[parameters]\nperson_fit = [1.1, -inf]\n", "x.toml:2:14: 'person_fit' must be finite numbers"},
        {"[parameters]\nactivity_fit = [1.2, 0.7]\n", "x.toml:2:16: 'activity_fit' has its low end above its high end"},
        {"[parameters]\npeer_factor = 0.7\n", "x.toml:2:15: 'peer_factor' must be a band [low, high] of two numbers"},
        {"[parameters]\ndrop_below = -0.01\n", "x.toml:2:14: 'drop_below' must not be negative"},
        {"[parameters]\nrepeat_divisor = 0\n", "x.toml:2:18: 'repeat_divisor' must be above 0"},
        {"[parameters]\nrepeat_divisor = -2\n", "x.toml:2:18: 'repeat_divisor' must be above 0"},
        {"[parameters]\nrevival_strength = 1.5\n", "x.toml:2:20: 'revival_strength' must lie in [0, 1]"},
        {"[parameters]\ndrop_below = \"low\"\n", "x.toml:2:14: 'drop_below' must be a number"},
        {"[sweep]\ndrop_below = [0.1, nan]\n", "x.toml:2:20: 'drop_below' must be a finite number"},
        {"[sweep]\ndrop_below = []\n", "x.toml:2:14: 'sweep.drop_below' must be a list of values"},
        {"[[condition]]\nname = \"c\"\nparameters = { peer_fator = [0.5, 1.5] }\n",
         "x.toml:3:16: unknown parameter 'peer_fator' (activity_fit, person_fit, peer_factor, drop_below, "
         "revival_strength, revival_exponent, repeat_divisor)"},
    };
    for (const Case &c : cases) {
        Experiment e;
        setExperimentDefaults(&e);
        LabError error;
        EXPECT_FALSE(parseExperimentText(c.text, "x.toml", &e, &error)) << c.text;
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.status, EXIT_USAGE);
    }
}

TEST(LabConditions, SweepCrossedWithConditionsNamedByValues)
{
    const char *text = "seeds = \"1-2\"\n"
                       "[parameters]\n"
                       "drop_below = 0.1\n"
                       "revival_strength = 0.3\n"
                       "[sweep]\n"
                       "peer_factor = [[0.7, 1.3], [0.5, 1.5]]\n"
                       "revival_exponent = [1, 2.5]\n"
                       "[[intervention]]\n"
                       "tick = 5\n"
                       "regenerate = true\n"
                       "[[condition]]\n"
                       "name = \"control\"\n"
                       "[[condition]]\n"
                       "name = \"move3\"\n"
                       "parameters = { revival_strength = 0.1 }\n"
                       "[[condition.intervention]]\n"
                       "tick = 5\n"
                       "move = { person = 3, bubble = 2 }\n"
                       "[[condition.intervention]]\n"
                       "tick = 2\n"
                       "move = { person = 4, bubble = 1 }\n";
    Experiment e;
    setExperimentDefaults(&e);
    LabError error;
    ASSERT_TRUE(parseExperimentText(text, "x.toml", &e, &error)) << error.message;
    std::vector<std::string> names;
    for (const Condition &c : e.conditions) {
        names.push_back(c.name);
    }
    // Conditions in the file's order, the first sweep key changing slowest.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "control,peer_factor=0.7-1.3,revival_exponent=1", "control,peer_factor=0.7-1.3,revival_exponent=2.5",
                         "control,peer_factor=0.5-1.5,revival_exponent=1", "control,peer_factor=0.5-1.5,revival_exponent=2.5",
                         "move3,peer_factor=0.7-1.3,revival_exponent=1", "move3,peer_factor=0.7-1.3,revival_exponent=2.5",
                         "move3,peer_factor=0.5-1.5,revival_exponent=1", "move3,peer_factor=0.5-1.5,revival_exponent=2.5"}));
    const Condition &last = e.conditions[7];
    EXPECT_EQ(last.base, "move3");
    EXPECT_EQ(last.parameters.peerFactorLow, 0.5f);
    EXPECT_EQ(last.parameters.peerFactorHigh, 1.5f);
    EXPECT_EQ(last.parameters.revivalExponent, 2.5);
    EXPECT_EQ(last.parameters.dropBelow, 0.1);         // [parameters]
    EXPECT_EQ(last.parameters.revivalStrength, 0.1f);  // its own over [parameters]
    EXPECT_EQ(e.conditions[0].parameters.revivalStrength, 0.3f);
    EXPECT_EQ(e.conditions[0].parameters.activityFitLow, 0.7f);  // untouched: the program's
    // Shared interventions in every condition; by tick, the shared first within one.
    EXPECT_EQ(interventionsText(e.conditions[0].interventions), "tick=5 regenerate");
    EXPECT_EQ(interventionsText(last.interventions),
              "tick=2 move person=4 bubble=1;tick=5 regenerate;tick=5 move person=3 bubble=2");

    // Written back, it reads as the same experiment.
    Experiment again;
    setExperimentDefaults(&again);
    ASSERT_TRUE(parseRecordedPlan(experimentToToml(e), "again", &again, &error)) << error.message;
    EXPECT_EQ(experimentToToml(again), experimentToToml(e));

    // A subset: by a [[condition]]'s name, or by full names, which hold commas themselves.
    Experiment some = e;
    ASSERT_TRUE(selectConditions(&some, "control", &error));
    EXPECT_EQ(some.conditions.size(), 4u);
    some = e;
    ASSERT_TRUE(selectConditions(&some, "move3,peer_factor=0.5-1.5,revival_exponent=1", &error));
    ASSERT_EQ(some.conditions.size(), 1u);
    EXPECT_EQ(some.conditions[0].name, "move3,peer_factor=0.5-1.5,revival_exponent=1");
    some = e;
    EXPECT_FALSE(selectConditions(&some, "control,nope", &error));
    EXPECT_EQ(error.message.rfind("--conditions: no condition 'nope' (there are: control,", 0), 0u) << error.message;
}

TEST(LabConditions, WithoutConditionsOneNamedDefaultOrTheSweepPoint)
{
    struct Case {
        const char *text;
        std::vector<std::string> names;
    } cases[] = {
        {"ticks = 5\n", {"default"}},
        {"[sweep]\nrevival_strength = [0.1, 0.2]\n", {"revival_strength=0.1", "revival_strength=0.2"}},
    };
    for (const Case &c : cases) {
        Experiment e;
        setExperimentDefaults(&e);
        LabError error;
        ASSERT_TRUE(parseExperimentText(c.text, "x.toml", &e, &error)) << error.message;
        std::vector<std::string> names;
        for (const Condition &condition : e.conditions) {
            names.push_back(condition.name);
            EXPECT_TRUE(condition.interventions.empty());
        }
        EXPECT_EQ(names, c.names);
    }
}

TEST(LabConditions, AmbiguousOrUnsafeConditionsAreRefused)
{
    const char *NAME_RULE = "x.toml:2:8: 'name' must be letters, digits, '_', '-', '.' or '+', starting with a letter, "
                            "digit or '_' (no '=', '@' or comma: a spreadsheet would run it as a formula or split it)";
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"[sweep]\npeer_factor = [[0.5, 1.5]]\n[[condition]]\nname = \"a\"\nparameters = { peer_factor = [0.6, 1.4] }\n",
         "x.toml:3:1: condition 'a' sets 'peer_factor', which [sweep] also varies"},
        {"[[condition]]\nname = \"a\"\n[[condition]]\nname = \"a\"\n", "x.toml:3:1: condition 'a' is given twice"},
        {"[[condition]]\nname = \"../up\"\n", NAME_RULE},
        {"[[condition]]\nname = \"a/b\"\n", NAME_RULE},
        // A spreadsheet would run these as formulas, or split them.
        {"[[condition]]\nname = \"=1+2\"\n", NAME_RULE},
        {"[[condition]]\nname = \"+A1+7\"\n", NAME_RULE},
        {"[[condition]]\nname = \"@SUM\"\n", NAME_RULE},
        {"[[condition]]\nname = \"-x\"\n", NAME_RULE},
        {"[[condition]]\nname = \"x,y\"\n", NAME_RULE},
        {"[[condition]]\nname = \"x=y\"\n", NAME_RULE},
        {"[[condition]]\nparameters = { drop_below = 0.1 }\n", "x.toml:1:1: a [[condition]] needs a 'name'"},
        {"[sweep]\nrevival_strength = [0.1, 0.1]\n",
         "x.toml:1:1: the sweep names condition 'revival_strength=0.1' twice: a value is listed twice"},
        {"[[condition]]\nname = \"a\"\ncolour = 1\n", "x.toml:3:1: unknown key 'condition.colour'"},
    };
    for (const Case &c : cases) {
        Experiment e;
        setExperimentDefaults(&e);
        LabError error;
        EXPECT_FALSE(parseExperimentText(c.text, "x.toml", &e, &error)) << c.text;
        EXPECT_EQ(error.message, c.message);
    }
}

// A shard's plan of an older version, its names by the older rule, still reads.
TEST(LabConditions, OlderPlansWithFormulaLikeNamesStillRead)
{
    Experiment e;
    setExperimentDefaults(&e);
    LabError error;
    const char *plan = "seeds = \"1-2\"\nticks = 5\n[[condition]]\nname = \"=1+2\"\n[[condition]]\nname = \"x,y\"\n";
    ASSERT_TRUE(parseRecordedPlan(plan, "runs/plan.toml", &e, &error)) << error.message;
    ASSERT_EQ(e.conditions.size(), 2u);
    EXPECT_EQ(e.conditions[0].name, "=1+2");
    EXPECT_EQ(e.conditions[1].name, "x,y");
    // The user's own file is held to today's rule.
    setExperimentDefaults(&e);
    EXPECT_FALSE(parseExperimentText(plan, "x.toml", &e, &error));
}

}  // namespace
