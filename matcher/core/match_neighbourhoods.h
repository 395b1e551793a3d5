// Second stage of template comparison: the local structure of every minutia.
#ifndef VELOR_MATCH_NEIGHBOURHOODS_H
#define VELOR_MATCH_NEIGHBOURHOODS_H

#include "match_state.h"

namespace velor::match {

// Lists, for every minutia m of p, the others within 110 pixels (at a distance of at
// least 1), in index order: relative line angle phi and direction psi (0..359 for
// angles 0..359), rounded distance, kind and index. Reads the DecodePrint fields of p;
// writes p.nb. BuildMatchTables() first.
void BuildLocalStructures(Print& p);

}  // namespace velor::match

#endif  // VELOR_MATCH_NEIGHBOURHOODS_H
