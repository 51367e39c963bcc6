# Writes the service worker with the page's version in it: a hash of the
# page's other files, so that each new version of any of them is a new sw.js,
# which is what makes browsers take the new version.
#   cmake -DSOURCE=sw.js -DPAGE=page-folder -P version.cmake
set(hashes "")
foreach(file index.html fractions.js xterm.js xterm.css manifest.webmanifest icon.svg icon-192.png
             icon-512.png icon-maskable-512.png apple-touch-icon.png)
    file(SHA256 ${PAGE}/${file} hash)
    string(APPEND hashes "${hash}  ${file}\n")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 PAGE_VERSION)
configure_file(${SOURCE} ${PAGE}/sw.js @ONLY)
