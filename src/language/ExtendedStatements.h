// ExtendedStatements: the statements of the extended grammar, each given whole with its final
// ";". A statement does all it says or changes nothing and says why; nothing but EXIT ends the
// run. Its errors print the statement and a caret under the word where it failed.
//
//   statement                                            does
//   CREATE TABLE name ( column TYPE , ... )              a relation; TYPE is INTEGER or
//     [ PRIMARY KEY ( column , ... ) ] ;                 VARCHAR(n), n at least 1
//   INSERT INTO name VALUES FROM ( value , ... ) ;       one row, checked (ExtendedInsert.h)
//   INSERT INTO name VALUES FROM RELATION expression ;   the expression's rows, checked
//   name <- expression ;                                 stores the value as name
//   SHOW expression ;                                    prints the value
//   SAVE name ;  OPEN name ;  CLOSE name ;  EXIT ;       as in the default grammar
//   UPDATE ... ;  DELETE ... ;                           read, not carried out
#pragma once

#include <string_view>

#include "DBEngine.h"

void runExtendedStatement(std::string_view statement, DBEngine& engine);
