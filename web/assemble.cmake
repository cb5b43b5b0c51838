# Assembles the page's folder: the page's files as they are, and engine.js, the engine's
# module (with its WebAssembly inside) wrapped in the function dbmsEngine, whose text the
# page hands to its worker. Run by the build as
#   cmake -DPAGE=web/page -DENGINE=dbms_engine.js -DOUT=build/web -DVERSION=x.y.z -P assemble.cmake
file(MAKE_DIRECTORY ${OUT})
foreach(name index.html style.css page.js worker.js)
  configure_file(${PAGE}/${name} ${OUT}/${name} COPYONLY)
endforeach()
file(READ ${ENGINE} module)
string(TOLOWER "${module}" lowered)
string(FIND "${lowered}" "</script" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "${ENGINE} holds </script, which the page cannot carry")
endif()
file(WRITE ${OUT}/engine.js.part
     "// The engine of the dbms playground, ${VERSION}: the WebAssembly module and its loader.\n"
     "var dbmsVersion = \"${VERSION}\";\n"
     "function dbmsEngine() {\n")
file(APPEND ${OUT}/engine.js.part "${module}")
file(APPEND ${OUT}/engine.js.part "\nreturn createDbmsEngine;\n}\n")
file(RENAME ${OUT}/engine.js.part ${OUT}/engine.js)
