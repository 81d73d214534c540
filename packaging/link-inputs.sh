# Runs a link command whose linker lists the files it reads (--trace), and
# keeps that list in a file, for the notices and the SBOM:
#   sh link-inputs.sh LIST-FILE LINK-COMMAND...
list=$1
shift
exec "$@" >"$list"
