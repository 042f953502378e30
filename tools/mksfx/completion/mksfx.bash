# bash completion for mksfx
# shellcheck shell=bash

_mksfx() {
  # _init_completion sets all five; words and cword are its to fill.
  # shellcheck disable=SC2034
  local cur prev words cword split
  _init_completion -s || return

  case $prev in
    --stub | --license | -o | --output)
      _filedir
      return ;;
    --icon)
      _filedir ico
      return ;;
    --platform)
      mapfile -t COMPREPLY < <(compgen -W 'windows linux-x86_64 linux-i686 linux-aarch64' -- "$cur")
      return ;;
    --question)
      mapfile -t COMPREPLY < <(compgen -W 'yes-no ok-cancel' -- "$cur")
      return ;;
    --version-info)
      mapfile -t COMPREPLY < <(compgen -W 'product= version= company= description= copyright=' -- "$cur")
      compopt -o nospace
      return ;;
    --folder)
      _filedir -d
      return ;;
    --run | --message | --title | --info | --span-size | -j | --jobs)
      return ;;
  esac
  $split && return

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--stub --platform --output --run --temp --license --auto --overwrite
      --folder --message --question --title --dialog-title --no-archiver-button --archiver-button --info --icon --version-info
      --admin --crc-after-headers --crc-whole-image --no-crc --span-size --span-exe --best --lzma --solid --jobs --help
      --version -0 -1 -2 -3 -4 -5 -6 -7 -8 -9' -- "$cur")
    return
  fi
  _filedir
}
complete -F _mksfx mksfx
