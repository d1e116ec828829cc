// The figures of a results folder: what each shows, its titles and its file
// names, drawn from the tables plot read.
#ifndef QUORVEL_LAB_PLOT_FIGURES_H
#define QUORVEL_LAB_PLOT_FIGURES_H

#include "lab/plot_data.h"

#include <string>
#include <vector>

// The conditions a set of figures draws, by full name; empty: all of them.
extern std::vector<std::string> drawnConditions;

// One set of figures: its conditions (empty: every one) and what its file
// names and subtitles add.
struct FigureSet {
    std::vector<std::string> conditions;
    std::string suffix;  // "_at_revival_strength_0.2"
    std::string fixed;   // "at revival_strength = 0.2; "
};

// What every set of figures is drawn from, read once.
struct PlotTables {
    std::vector<MetricSeries> bubbles;
    std::vector<std::vector<long>> interventions;
    std::vector<long> controlOf;  // by the table's conditions; empty: no difference figures
    // With a sweep, by the table's conditions: each one's [[condition]] and
    // sweep point; the figures over ticks then take a row of panels per point.
    std::vector<std::string> bases;
    std::vector<std::vector<std::pair<std::string, std::string>>> points;
    std::string control;          // what the differences are against, for their titles
    bool haveActivities = false;
    ActivityTotals activities;
    bool havePeople = false;
    PeopleSummary people;
    std::vector<std::vector<long>> peopleInterventions;  // by people.csv's own conditions
    std::vector<long> peopleControlOf;
};

// The base names of every figure a set may write, before its suffix.
// (each series of bubbles.csv in the outcome list, then the activities' figures).
std::vector<std::string> setFigureNames();

// Lines over ticks, activities and strengths of the conditions drawnConditions holds.
bool writeFigureSet(const PlotTables &t, const std::string &out, const FigureSet &set,
                    std::vector<std::string> *written, std::string *message);

// With a sweep: each outcome of [analysis] (or the bubbles' mean consensus,
// similarity and population) over its window, against each swept parameter,
// a line per [[condition]] and value of the other swept parameters, the
// mean over seeds with its 95 % band. DOSE_OUTCOME_KEY.png; `only`: that
// parameter's figures alone.
bool writeDoseResponse(const std::string &dir, const std::string &out, const std::string &only,
                       std::vector<std::string> *written, std::string *message);

// Shared by the figures' titles and legends.
// "mean over 10 seeds, 95 % confidence band (Student t)"
std::string bandText(size_t seeds);
std::string capitalised(std::string text);
// A sweep names its points "control,peer_factor=0.5-1.5,revival_strength=0.1":
// the legend keeps only the parts that tell the conditions apart.
std::vector<std::string> legendNames(const std::vector<std::string> &names);

#endif
