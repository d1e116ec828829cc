// Moves whose person and bubble are chosen when they happen: the person by
// the highest or lowest of a trait or of an activity's strength, the bubble
// by number, by its place after or before the person's own, or by how full
// it is. Read from the file, written back, and carried out here.
#ifndef QUORVEL_LAB_INTERVENE_H
#define QUORVEL_LAB_INTERVENE_H

#include "lab/experiment.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

// A person or bubble read from a move's table. False with the message (no
// location) when the value is not one the lab knows.
bool readChosenPerson(const std::string &word, const std::string &attribute, Intervention *intervention,
                      std::string *message);
bool readBubbleWord(const std::string &word, Intervention *intervention, std::string *message);

// "person=highest:agreeableness in_bubble=2 bubble=next", as conditions.csv shows it.
std::string moveText(const Intervention &intervention);
// "{ person = { highest = \"agreeableness\", in_bubble = 2 }, bubble = \"next\" }"
std::string moveToml(const Intervention &intervention);

// {"person": {"highest": "agreeableness", "in_bubble": 2}, "bubble": "next"}
nlohmann::ordered_json moveJson(const Intervention &intervention);

// Who moves and where to, among the people and bubbles as they are now; the
// person is -1 when in_bubble names an empty bubble. `tied`: how many moves
// were equally good (equal people times equal bubbles), 1 without a tie, 0
// when nothing was chosen (a fixed person and bubble, or nobody to move).
void chooseMove(const Intervention &intervention, int *person, int *bubble, int *tied);

#endif
