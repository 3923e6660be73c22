# Sources of the fast evaluation are added to velquin_evolution here.
